#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "base/main_queue.hpp"

namespace vesk::detail {

// A repeating timer of zero would never let the clock move on.
inline constexpr double shortestInterval = 0.0001;

inline double seconds(MainQueue::Duration d) { return std::max(d.count(), 0.0); }

// The ready FIFO and the timers of one queue, on a clock of seconds that its owner
// keeps. Every member but the constructor expects `mutex` held.
class TaskSchedule {
 public:
  using Seconds = double;
  using Fn = std::function<void()>;
  using TimerId = MainQueue::TimerId;

  std::mutex mutex;
  std::condition_variable wake;

  void post(Fn fn) { ready_.push_back({std::make_shared<Fn>(std::move(fn)), nullptr, 0}); }

  TimerId addTimer(Seconds due, Seconds interval, Fn fn) {
    TimerId id = nextId_++;
    auto timer = std::make_shared<Timer>();
    timer->fn = std::make_shared<Fn>(std::move(fn));
    timer->interval = interval;
    timers_[id] = timer;
    schedule(id, *timer, due);
    return id;
  }

  void cancel(TimerId id) {
    auto found = timers_.find(id);
    if (found == timers_.end()) return;
    Timer& timer = *found->second;
    timer.cancelled = true;
    if (timer.scheduled) order_.erase(*timer.scheduled);
    timers_.erase(found);
  }

  // Moves the timers due by `now` to the ready queue, in due order; a repeating
  // timer is set again one interval on (never in the past, so a stalled clock
  // does not fire it in a burst).
  void releaseDue(Seconds now) {
    while (!order_.empty() && order_.begin()->first.first <= now) {
      auto [key, id] = *order_.begin();
      order_.erase(order_.begin());
      auto timer = timers_.at(id);
      timer->scheduled.reset();
      ready_.push_back({timer->fn, timer, id});
      if (timer->interval > 0) schedule(id, *timer, std::max(key.first + timer->interval, now));
    }
  }

  std::optional<Seconds> nextDue() const {
    if (order_.empty()) return std::nullopt;
    return order_.begin()->first.first;
  }

  std::size_t readyCount() const { return ready_.size(); }

  bool hasWork(Seconds now) const { return !ready_.empty() || (nextDue() && *nextDue() <= now); }

  // The next work to run, or nothing; skips work of timers cancelled meanwhile.
  std::shared_ptr<Fn> takeReady() {
    while (!ready_.empty()) {
      Ready next = std::move(ready_.front());
      ready_.pop_front();
      if (!next.timer) return next.fn;
      if (next.timer->cancelled) continue;
      if (next.timer->interval <= 0) timers_.erase(next.id);
      return next.fn;
    }
    return nullptr;
  }

 private:
  using Key = std::pair<Seconds, std::uint64_t>;  // due time, then the order set
  struct Timer {
    std::shared_ptr<Fn> fn;
    Seconds interval = 0;
    std::optional<Key> scheduled;
    bool cancelled = false;
  };
  struct Ready {
    std::shared_ptr<Fn> fn;
    std::shared_ptr<Timer> timer;
    TimerId id;
  };

  void schedule(TimerId id, Timer& timer, Seconds due) {
    Key key{due, nextSequence_++};
    timer.scheduled = key;
    order_[key] = id;
  }

  std::deque<Ready> ready_;
  std::map<Key, TimerId> order_;
  std::unordered_map<TimerId, std::shared_ptr<Timer>> timers_;
  TimerId nextId_ = 1;
  std::uint64_t nextSequence_ = 0;
};

}  // namespace vesk::detail
