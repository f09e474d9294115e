/*
 * Checks RestartBudget against a hand-moved fake clock. The budget is built with a restart count
 * and a window, and each take() stands for one end of the web process. The cases show a sliding
 * window: take() answers true while fewer than the count of accepted restarts lie within the
 * window, and false otherwise. An accepted restart stops counting once exactly the window length
 * has passed since it, and refused ends are never recorded.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "shell/restart_budget.h"

namespace tamri::shell {
namespace {

using namespace std::chrono_literals;

// now() hands the budget a lambda that captures this, so each read sees the current t; the clock
// must outlive the budget that holds it.
struct FakeClock {
  RestartBudget::Clock::time_point t{};
  RestartBudget::Now now() {
    return [this] { return t; };
  }
};

TEST(RestartBudget, GivesUpOnTheEndThatExceedsTheWindowsBudget) {
  struct Case {
    const char* what;
    std::vector<std::chrono::seconds> ends;  // when the web process ended
    std::vector<bool> restarted;
  } cases[] = {
      {"four quick ends: the fourth is refused", {0s, 1s, 2s, 3s}, {true, true, true, false}},
      {"the oldest leaves the window exactly at its end",
       {0s, 10s, 20s, 59s, 60s, 61s},
       {true, true, true, false, true, false}},
      {"a slow trickle never runs out",
       {0s, 30s, 60s, 90s, 120s, 150s, 180s},
       {true, true, true, true, true, true, true}},
      {"a burst after a long quiet spell",
       {0s, 1s, 2s, 500s, 501s, 502s, 503s},
       {true, true, true, true, true, true, false}},
  };
  for (const auto& c : cases) {
    FakeClock clock;
    RestartBudget budget(3, 60s, clock.now());
    ASSERT_EQ(c.ends.size(), c.restarted.size()) << c.what;
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      // Each end is an offset from the clock's zero point, so the case lists give seconds since
      // the first end. For example, with 3 per 60 s, ends at 0, 10 and 20 fill the budget, 59 is
      // refused, 60 is allowed because the 0 s restart has left, and 61 is refused again.
      clock.t = RestartBudget::Clock::time_point{} + c.ends[i];
      EXPECT_EQ(budget.take(), c.restarted[i]) << c.what << ", end " << i << " at " << c.ends[i].count() << " s";
    }
  }
}

TEST(RestartBudget, ARefusedEndIsNotCountedAsARestart) {
  FakeClock clock;
  RestartBudget budget(1, 60s, clock.now());
  EXPECT_TRUE(budget.take());
  clock.t += 50s;
  EXPECT_FALSE(budget.take());
  // The one restart at 0 s leaves the window at 60 s; the refusal at 50 s
  // did not take its place.
  clock.t += 10s;
  EXPECT_TRUE(budget.take());
}

TEST(RestartBudget, TheShellsBudgetAllowsThreeRestartsAMinute) {
  FakeClock clock;
  // Three takes at one instant succeed, and the fourth, 59 s later, is still refused, so the
  // shell's window spans more than 59 s.
  RestartBudget budget(web_process_restarts, web_process_restart_window, clock.now());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(budget.take()) << i;
  clock.t += 59s;
  EXPECT_FALSE(budget.take());
}

}  // namespace
}  // namespace tamri::shell
