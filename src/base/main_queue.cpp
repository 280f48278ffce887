#include "base/main_queue.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>

#include <glib.h>

namespace vesk {

MainQueue::~MainQueue() = default;

namespace detail {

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

}  // namespace detail

namespace {

using detail::TaskSchedule;

// A repeating timer of zero would never let the clock move on.
constexpr double shortestInterval = 0.0001;

double seconds(MainQueue::Duration d) { return std::max(d.count(), 0.0); }

bool onMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

// The production queue, driven by the GLib main loop of the default context: one
// source wakes it when work is posted and sets its time-out by the earliest timer,
// so windows, the web engine and the session bus run on the same thread as the
// application's own work.
class MainLoopQueue : public MainQueue {
 public:
  MainLoopQueue() {
    static GSourceFuncs funcs = {&MainLoopQueue::prepare, &MainLoopQueue::check, &MainLoopQueue::dispatch,
                                 nullptr, nullptr, nullptr};
    source_ = reinterpret_cast<QueueSource*>(g_source_new(&funcs, sizeof(QueueSource)));
    source_->queue = this;
  }

  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(schedule_.mutex);
      schedule_.post(std::move(fn));
    }
    wake();
  }

  TimerId postAfter(Duration delay, std::function<void()> fn) override { return add(delay, 0, std::move(fn)); }

  TimerId every(Duration interval, std::function<void()> fn) override {
    double step = std::max(seconds(interval), shortestInterval);
    return add(interval, step, std::move(fn));
  }

  void cancel(TimerId id) override {
    std::lock_guard lock(schedule_.mutex);
    schedule_.cancel(id);
  }

  bool isCurrent() const override {
    std::lock_guard lock(schedule_.mutex);
    if (running_) return std::this_thread::get_id() == loopThread_;
    return onMainThread();
  }

  void run() {
    GMainContext* context = g_main_context_default();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    {
      std::lock_guard lock(schedule_.mutex);
      if (stopping_) {
        stopping_ = false;
        g_main_loop_unref(loop);
        return;
      }
      running_ = true;
      loopThread_ = std::this_thread::get_id();
      loop_ = loop;
    }
    if (!attached_) {
      g_source_attach(&source_->base, context);
      attached_ = true;
    }
    g_main_loop_run(loop);
    std::lock_guard lock(schedule_.mutex);
    loop_ = nullptr;
    stopping_ = false;
    running_ = false;
    g_main_loop_unref(loop);
  }

  void stop() {
    std::lock_guard lock(schedule_.mutex);
    stopping_ = true;
    if (loop_) g_main_loop_quit(loop_);
  }

 private:
  using Clock = std::chrono::steady_clock;

  struct QueueSource {
    GSource base;
    MainLoopQueue* queue;
  };

  static MainLoopQueue& of(GSource* source) { return *reinterpret_cast<QueueSource*>(source)->queue; }

  // Ready now, or the wait in milliseconds until the earliest timer (rounded up, so
  // the loop never spins just before a timer is due).
  static gboolean prepare(GSource* source, gint* timeout) {
    MainLoopQueue& self = of(source);
    std::lock_guard lock(self.schedule_.mutex);
    double now = self.now();
    if (self.schedule_.hasWork(now)) {
      *timeout = 0;
      return TRUE;
    }
    auto due = self.schedule_.nextDue();
    *timeout = due ? static_cast<gint>(std::min(std::ceil((*due - now) * 1000), double(G_MAXINT))) : -1;
    return FALSE;
  }

  static gboolean check(GSource* source) {
    MainLoopQueue& self = of(source);
    std::lock_guard lock(self.schedule_.mutex);
    return self.schedule_.hasWork(self.now());
  }

  // Runs what is ready now and returns to the loop, so the loop's other sources get
  // their turn between batches; work posted meanwhile waits for the next batch.
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
    MainLoopQueue& self = of(source);
    std::unique_lock lock(self.schedule_.mutex);
    self.schedule_.releaseDue(self.now());
    for (std::size_t left = self.schedule_.readyCount(); left > 0 && !self.stopping_; --left) {
      auto fn = self.schedule_.takeReady();
      if (!fn) break;
      lock.unlock();
      (*fn)();
      fn.reset();
      lock.lock();
    }
    return G_SOURCE_CONTINUE;
  }

  double now() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

  void wake() { g_main_context_wakeup(g_main_context_default()); }

  TimerId add(Duration delay, double interval, std::function<void()> fn) {
    TimerId id;
    {
      std::lock_guard lock(schedule_.mutex);
      id = schedule_.addTimer(now() + seconds(delay), interval, std::move(fn));
    }
    wake();
    return id;
  }

  mutable TaskSchedule schedule_;
  const Clock::time_point start_ = Clock::now();
  QueueSource* source_ = nullptr;  // lives as long as the process
  bool attached_ = false;
  GMainLoop* loop_ = nullptr;
  bool running_ = false;
  bool stopping_ = false;
  std::thread::id loopThread_;
};

std::mutex installedLock;
std::shared_ptr<MainQueue> installed;

// Never destroyed: background threads may still post to it while the process ends.
const std::shared_ptr<MainLoopQueue>& productionQueue() {
  static auto* queue = new std::shared_ptr<MainLoopQueue>(std::make_shared<MainLoopQueue>());
  return *queue;
}

}  // namespace

std::shared_ptr<MainQueue> currentMainQueue() {
  {
    std::lock_guard lock(installedLock);
    if (installed) return installed;
  }
  return productionQueue();
}

MainQueue& mainQueue() { return *currentMainQueue(); }

#ifdef VESK_MAIN_QUEUE_CHECKS
void requireMainQueue(const char* function, const char* file, int line) {
  if (mainQueue().isCurrent()) return;
  std::fprintf(stderr, "vesk: %s (%s:%d) was called off the main queue\n", function, file, line);
  std::abort();
}
#endif

void runMainLoop() { productionQueue()->run(); }

void stopMainLoop() { productionQueue()->stop(); }

ManualMainQueue::ManualMainQueue()
    : schedule_(std::make_unique<TaskSchedule>()), owner_(std::this_thread::get_id()) {}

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
  drain();
  for (;;) {
    {
      std::lock_guard lock(schedule_->mutex);
      auto due = schedule_->nextDue();
      if (!due || *due > target) break;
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
      seen = rechecks_;
    }
    drain();
    if (done()) return true;
    std::unique_lock lock(schedule_->mutex);
    bool woke = schedule_->wake.wait_until(lock, deadline,
                                           [&] { return schedule_->hasWork(now_) || rechecks_ != seen; });
    if (woke) continue;
    lock.unlock();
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

ScopedManualMainQueue::ScopedManualMainQueue()
    : queue_(std::make_shared<ManualMainQueue>()), installed_(installed, queue_, installedLock) {}

ManualMainQueue& ScopedManualMainQueue::queue() { return *queue_; }

}  // namespace vesk
