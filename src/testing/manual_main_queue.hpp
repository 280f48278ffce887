#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "base/main_queue.hpp"

namespace vesk {

namespace detail {
class TaskSchedule;
}

// A queue for tests, on a virtual clock that moves only when told to. Nothing
// runs until drain(), advance() or runUntil() is called.
class ManualMainQueue : public MainQueue {
 public:
  ManualMainQueue();
  ~ManualMainQueue() override;
  ManualMainQueue(const ManualMainQueue&) = delete;
  ManualMainQueue& operator=(const ManualMainQueue&) = delete;

  void post(std::function<void()> fn) override;
  TimerId postAfter(Duration delay, std::function<void()> fn) override;
  TimerId every(Duration interval, std::function<void()> fn) override;
  void cancel(TimerId id) override;
  bool isCurrent() const override;  // the thread that created it

  // Runs everything ready now, including work that this work posts and posts
  // from other threads that have arrived.
  void drain();
  // Moves the virtual clock forward, running each timer that comes due on the way
  // at its own time, in due order, and draining after each; then drains.
  void advance(Duration d);
  void recheck() override;

  // Drains, and waits in real time for posts from other threads and rechecks,
  // until done() is true (true) or realLimit passes (false, said on standard error
  // with where it was asked: a condition that nothing announces is a lost wake-up,
  // and a wait that ends at its deadline is a failure even when the condition
  // holds by then). The virtual clock stays put.
  [[nodiscard]] bool runUntil(std::function<bool()> done,
                              std::chrono::milliseconds realLimit = std::chrono::seconds(10),
                              const char* file = __builtin_FILE(), int line = __builtin_LINE());
  // Virtual time since creation.
  Duration now() const;

 private:
  std::unique_ptr<detail::TaskSchedule> schedule_;
  std::thread::id owner_;
  double now_ = 0;              // seconds; guarded by the schedule's mutex
  std::uint64_t rechecks_ = 0;  // guarded by the schedule's mutex
};

// Installs a fresh ManualMainQueue as mainQueue() for its scope and restores the
// queue that was current before.
class ScopedManualMainQueue {
 public:
  ScopedManualMainQueue();
  ManualMainQueue& queue();

 private:
  std::shared_ptr<ManualMainQueue> queue_;
  testing_only::ScopedMainQueue installed_;
};

}  // namespace vesk
