#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/scoped_override.hpp"

namespace vesk {

// The main actor: a strictly FIFO queue of work, callable from any thread. Posted
// work runs in the order it was posted; a timer's work joins the queue when the
// timer comes due, timers due together in the order they were set.
class MainQueue {
 public:
  using Duration = std::chrono::duration<double>;  // seconds
  using TimerId = std::uint64_t;

  virtual ~MainQueue();
  virtual void post(std::function<void()> fn) = 0;
  virtual TimerId postAfter(Duration delay, std::function<void()> fn) = 0;
  // A repeating timer: first after `interval`, then every `interval` until cancelled.
  virtual TimerId every(Duration interval, std::function<void()> fn) = 0;
  // Stops a timer; work of it already queued does not run either. Unknown ids and
  // timers that already ran are ignored.
  virtual void cancel(TimerId id) = 0;
  // Whether the calling thread is the one that runs the queue.
  virtual bool isCurrent() const = 0;
};

// The process's current main queue: the one a test installed
// (testing_only::ScopedMainQueue), else the production queue that runMainLoop()
// runs.
MainQueue& mainQueue();
std::shared_ptr<MainQueue> currentMainQueue();

// Runs the production queue on the calling thread (the main thread) until
// stopMainLoop(); the work running when it is asked to stop finishes first.
void runMainLoop();
// Callable from any thread, also from work on the queue.
void stopMainLoop();

namespace testing_only {

// Installs `queue` as mainQueue() for its scope (the tests' manual queue:
// testing/manual_main_queue.hpp) and restores the queue that was current before.
class ScopedMainQueue {
 public:
  explicit ScopedMainQueue(std::shared_ptr<MainQueue> queue);

 private:
  ScopedOverride<std::shared_ptr<MainQueue>> installed_;
};

}  // namespace testing_only
}  // namespace vesk
