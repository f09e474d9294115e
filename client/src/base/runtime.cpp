/*
 * Runs tasks on detached threads sharing one mutex-guarded queue. spawn wakes an idle worker when
 * enough are waiting, else starts a new one. A worker idle for 30 seconds retires only while more
 * workers than the core count (hardware threads, at least one) are alive.
 */
#include "base/runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tamri::runtime {
namespace {

class Pool {
 public:
  Pool() : core_(std::max(1u, std::thread::hardware_concurrency())) {}

  void spawn(std::function<void()> task) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(task));
    // Wakes a worker only when idle workers outnumber the other queued tasks. With 1 idle and this
    // task alone queued, 1 > 0 wakes it; with 2 queued, 1 > 1 fails and a new thread starts.
    if (idle_ > queue_.size() - 1) {
      cv_.notify_one();
      return;
    }
    ++workers_;
    std::thread([this] { work(); }).detach();
  }

 private:
  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      while (queue_.empty()) {
        ++idle_;
        bool woke = cv_.wait_for(lock, std::chrono::seconds(30), [this] { return !queue_.empty(); });
        --idle_;
        if (!woke && workers_ > core_) {
          --workers_;
          return;
        }
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // A task that throws must not take its worker (and its count) along.
      try {
        task();
      } catch (...) {
      }
      task = nullptr;  // release captures before taking the lock again
      lock.lock();
    }
  }

  const std::size_t core_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
};

std::atomic<Pool*> g_pool{nullptr};

Pool& pool() {
  // Never destroyed: detached workers may outlive static destruction.
  static Pool* p = [] {
    auto* made = new Pool();
    g_pool.store(made);
    return made;
  }();
  return *p;
}

}  // namespace

void spawn(std::function<void()> task) { pool().spawn(std::move(task)); }
bool created() { return g_pool.load() != nullptr; }

}  // namespace tamri::runtime
