#pragma once
// The process's async runtime: a worker pool created on first use.
//
// Command bodies block on the network, so a busy pool grows instead of
// queueing: a task never waits behind another task's HTTP call. Idle
// workers beyond the core size retire after a while.
#include <functional>

namespace tamri::runtime {

void spawn(std::function<void()> task);

// Whether the first spawn has happened, for tests.
bool created();

}  // namespace tamri::runtime
