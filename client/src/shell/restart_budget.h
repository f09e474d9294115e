#pragma once
// How often the shell brings its page back after the web process ended:
// a few times within a window of time, then it gives up instead of looping.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>

namespace tamri::shell {

class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  // At most `restarts` restarts within any `window`; `now` is the clock.
  RestartBudget(std::size_t restarts, Clock::duration window, Now now = Clock::now);

  // Called at each end of the web process: true when the page may be
  // loaded again (and counts that restart), false once the budget is spent.
  bool take();

 private:
  std::size_t restarts_;
  Clock::duration window_;
  Now now_;
  std::deque<Clock::time_point> taken_;
};

// The shell's budget: 3 restarts within 60 s; the 4th end within a minute
// means the web process cannot run here, so the client exits.
inline constexpr std::size_t web_process_restarts = 3;
inline constexpr std::chrono::seconds web_process_restart_window{60};

}  // namespace tamri::shell
