#include "base/main_queue.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <glib.h>

#include "base/task_schedule.hpp"

namespace vesk {

MainQueue::~MainQueue() = default;

namespace {

using detail::seconds;
using detail::shortestInterval;
using detail::TaskSchedule;

bool onMainThread() { return ::syscall(SYS_gettid) == ::getpid(); }

// The production queue, driven by the GLib main loop of the default context: one
// source wakes it when work is posted and sets its time-out by the earliest timer,
// so windows, the web engine and the session bus run on the same thread as the
// application's own work.
class MainLoopQueue : public MainQueue {
 public:
  MainLoopQueue() {
    static GSourceFuncs funcs = {
        &MainLoopQueue::prepare, &MainLoopQueue::check, &MainLoopQueue::dispatch, nullptr, nullptr, nullptr};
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

namespace testing_only {

ScopedMainQueue::ScopedMainQueue(std::shared_ptr<MainQueue> queue)
    : installed_(installed, std::move(queue), installedLock) {}

}  // namespace testing_only

}  // namespace vesk
