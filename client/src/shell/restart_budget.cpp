#include "shell/restart_budget.h"

#include <utility>

namespace tamri::shell {

RestartBudget::RestartBudget(std::size_t restarts, Clock::duration window, Now now)
    : restarts_(restarts), window_(window), now_(std::move(now)) {}

bool RestartBudget::take() {
  Clock::time_point t = now_();
  // Restarts older than the window no longer count.
  while (!taken_.empty() && t - taken_.front() >= window_) taken_.pop_front();
  if (taken_.size() >= restarts_) return false;
  taken_.push_back(t);
  return true;
}

}  // namespace tamri::shell
