/*
 * Runs posted work and timers on the caller's thread against a clock held in now_. Posting and
 * timer calls only record work in the schedule, under its mutex, and notify a waiting runUntil()
 * where needed. drain() takes ready work out one piece at a time, advance() moves the clock
 * between due times, and runUntil() alternates draining with real waiting.
 */
#include "testing/manual_main_queue.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "base/task_schedule.hpp"

namespace vesk {

using detail::seconds;
using detail::shortestInterval;
using detail::TaskSchedule;

ManualMainQueue::ManualMainQueue() : schedule_(std::make_unique<TaskSchedule>()), owner_(std::this_thread::get_id()) {}

ManualMainQueue::~ManualMainQueue() = default;

void ManualMainQueue::post(std::function<void()> fn) {
  std::lock_guard lock(schedule_->mutex);
  schedule_->post(std::move(fn));
  schedule_->wake.notify_all();
}

MainQueue::TimerId ManualMainQueue::postAfter(Duration delay, std::function<void()> fn) {
  std::lock_guard lock(schedule_->mutex);
  TimerId id = schedule_->addTimer(now_ + seconds(delay), 0, std::move(fn));
  schedule_->wake.notify_all();
  return id;
}

MainQueue::TimerId ManualMainQueue::every(Duration interval, std::function<void()> fn) {
  std::lock_guard lock(schedule_->mutex);
  // postAfter() passes a step of 0 for a single run, so a repeating interval is raised to at least
  // shortestInterval.
  double step = std::max(seconds(interval), shortestInterval);
  return schedule_->addTimer(now_ + step, step, std::move(fn));
}

void ManualMainQueue::cancel(TimerId id) {
  std::lock_guard lock(schedule_->mutex);
  schedule_->cancel(id);
}

bool ManualMainQueue::isCurrent() const { return std::this_thread::get_id() == owner_; }

void ManualMainQueue::drain() {
  for (;;) {
    std::shared_ptr<std::function<void()>> fn;
    {
      std::lock_guard lock(schedule_->mutex);
      schedule_->releaseDue(now_);
      fn = schedule_->takeReady();
    }
    // The lock is released by now, because the function may post, cancel or add timers, which take
    // the same mutex.
    if (!fn) return;
    (*fn)();
  }
}

void ManualMainQueue::advance(Duration d) {
  double target;
  {
    std::lock_guard lock(schedule_->mutex);
    target = now_ + seconds(d);
  }
  // Work already posted runs at the starting time, so timers it adds count from there. With a
  // 30-second timer set at 0, advancing 70 seconds runs it at 30 and 60, then leaves the clock at
  // 70.
  drain();
  for (;;) {
    {
      std::lock_guard lock(schedule_->mutex);
      auto due = schedule_->nextDue();
      if (!due || *due > target) break;
      // A timer that is already overdue must not turn the clock back.
      now_ = std::max(now_, *due);
    }
    drain();
  }
  {
    std::lock_guard lock(schedule_->mutex);
    now_ = target;
  }
  drain();
}

void ManualMainQueue::recheck() {
  std::lock_guard lock(schedule_->mutex);
  ++rechecks_;
  schedule_->wake.notify_all();
}

bool ManualMainQueue::runUntil(std::function<bool()> done, std::chrono::milliseconds realLimit, const char* file,
                               int line) {
  auto deadline = std::chrono::steady_clock::now() + realLimit;
  for (;;) {
    std::uint64_t seen;
    {
      std::lock_guard lock(schedule_->mutex);
      // The count is read before done() is asked, so a recheck that arrives between that question
      // and the wait still ends the wait.
      seen = rechecks_;
    }
    drain();
    if (done()) return true;
    std::unique_lock lock(schedule_->mutex);
    bool woke =
        schedule_->wake.wait_until(lock, deadline, [&] { return schedule_->hasWork(now_) || rechecks_ != seen; });
    if (woke) continue;
    lock.unlock();
    // This last drain and the second call to done() only choose the message; the result is false
    // either way.
    drain();
    std::fprintf(stderr, "%s:%d: runUntil reached its deadline of %lld ms: %s\n", file, line,
                 static_cast<long long>(realLimit.count()),
                 done() ? "the condition holds now, but nothing woke the queue when it changed"
                        : "the condition is still false");
    return false;
  }
}

MainQueue::Duration ManualMainQueue::now() const {
  std::lock_guard lock(schedule_->mutex);
  return Duration(now_);
}

ScopedManualMainQueue::ScopedManualMainQueue() : queue_(std::make_shared<ManualMainQueue>()), installed_(queue_) {}

ManualMainQueue& ScopedManualMainQueue::queue() { return *queue_; }

}  // namespace vesk
