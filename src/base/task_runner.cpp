#include "base/task_runner.hpp"

namespace vesk {

namespace {
// Far more than the application ever runs at once (a sign-in, a download, a phase
// check, a fetch); the cap only stops a fault from starting threads without end.
constexpr std::size_t sharedMaxThreads = 32;
}  // namespace

TaskRunner::TaskRunner(std::size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

TaskRunner::~TaskRunner() { shutdown(std::chrono::milliseconds::max()); }

TaskRunner& TaskRunner::shared() {
  static auto* runner = new TaskRunner(sharedMaxThreads);
  return *runner;
}

std::stop_source TaskRunner::enqueue(std::function<void(std::stop_token)> run) {
  std::stop_source stop;
  std::lock_guard lock(mutex_);
  if (closed_) {
    stop.request_stop();
    return stop;
  }
  queue_.push_back({std::move(run), stop});
  if (idleThreads_ < queue_.size() && threads_.size() < maxThreads_) threads_.emplace_back([this] { work(); });
  wake_.notify_one();
  return stop;
}

void TaskRunner::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idleThreads_;
    wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    --idleThreads_;
    if (closed_) return;
    Job job = std::move(queue_.front());
    queue_.pop_front();
    running_.push_back(job.stop);
    lock.unlock();
    job.run(job.stop.get_token());
    job.run = nullptr;  // its captures go before the runner counts it done
    lock.lock();
    std::erase_if(running_, [&](const std::stop_source& s) { return s == job.stop; });
    idle_.notify_all();
  }
}

bool TaskRunner::shutdown(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  closed_ = true;
  for (Job& job : queue_) job.stop.request_stop();
  queue_.clear();
  for (std::stop_source& stop : running_) stop.request_stop();
  wake_.notify_all();
  bool idle;
  if (bound == std::chrono::milliseconds::max()) {
    idle_.wait(lock, [this] { return running_.empty(); });
    idle = true;
  } else {
    idle = idle_.wait_for(lock, bound, [this] { return running_.empty(); });
  }
  if (!idle) return false;
  lock.unlock();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
  return true;
}

std::size_t TaskRunner::pending() const { return *unanswered_; }

}  // namespace vesk
