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
  // Something a waiter on this queue may be watching changed without work being
  // posted (a job's count fell on a pool thread after its reply ran): a queue that
  // waits for a condition looks at it again. Callable from any thread; the
  // production queue waits for no condition.
  virtual void recheck() {}
};

// The process's current main queue: the one a test installed
// (testing_only::ScopedMainQueue), else the production queue that runMainLoop()
// runs.
MainQueue& mainQueue();
std::shared_ptr<MainQueue> currentMainQueue();

// At the entry points of what lives on the main queue (the delegate and its
// collaborators, the windows, the web window, the status menu): debug and
// sanitizer builds stop the process, naming the caller, when the call comes from
// another thread, so a pool job that reaches one fails in the tests instead of
// racing in the field. Release builds check nothing.
#ifdef VESK_MAIN_QUEUE_CHECKS
void requireMainQueue(const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE(),
                      int line = __builtin_LINE());
#else
inline void requireMainQueue() {}
#endif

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
