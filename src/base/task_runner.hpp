#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/main_queue.hpp"

namespace vesk {

// What a background job gave: its value, or the exception it threw.
template <class T>
class Outcome {
 public:
  static Outcome success(T value) { return Outcome(std::move(value), nullptr); }
  static Outcome failure(std::exception_ptr error) { return Outcome(std::nullopt, std::move(error)); }

  bool ok() const { return !error_; }
  const std::exception_ptr& error() const { return error_; }
  // The value; rethrows the job's exception when it failed.
  T& value() {
    if (error_) std::rethrow_exception(error_);
    return *value_;
  }

 private:
  Outcome(std::optional<T> value, std::exception_ptr error) : value_(std::move(value)), error_(std::move(error)) {}
  std::optional<T> value_;
  std::exception_ptr error_;
};

// A job with nothing to give but its success or its exception.
struct Done {};

// Every background job of the application runs here: a small pool of threads
// (it starts a thread when every one is busy, up to a cap, since a few jobs wait
// on a person or a long poll for minutes), each job with a stop token of its own for the transport to watch, its
// reply posted to the main queue that was current when it was asked for. Posting
// gives the job's stop source: an owner keeps it and asks for a stop when it goes,
// so a download, a trade or a fetch ends with its owner.
//
// Shutdown rule: `shutdown` asks every job to stop, takes no new ones (they never
// run and their replies never come), and waits for the running ones to return, up
// to a bound; the process may then end without a job inside libcurl or OpenSSL
// while their exit clean-up runs.
class TaskRunner {
 public:
  explicit TaskRunner(std::size_t maxThreads);
  // Shuts down without a bound.
  ~TaskRunner();
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // The application's runner; never destroyed, so a job still running at exit
  // cannot meet a destroyed pool.
  static TaskRunner& shared();

  // Runs `task` on the pool, then `reply` with its outcome on the main queue, only
  // while `owner` is still alive (a reply to an owner that is gone is dropped).
  // `task` takes the job's std::stop_token; `reply` takes an Outcome of what it
  // returns (Done for a void task).
  template <class Task, class Reply>
  std::stop_source postTaskAndReply(std::weak_ptr<const void> owner, Task task, Reply reply);
  // The same for a reply that has no owner to outlive.
  template <class Task, class Reply>
  std::stop_source postTaskAndReply(Task task, Reply reply) {
    return postTaskAndReply(std::weak_ptr<const void>(), std::move(task), std::move(reply), false);
  }

  // Asks every job to stop and waits up to `bound` for the running ones to return.
  // True when none is left running.
  bool shutdown(std::chrono::milliseconds bound);

  // Jobs queued or running, and replies not yet run or dropped (tests wait for
  // none: the count falls only once the reply is gone, so a queue that has run
  // its work knows every reply has run too).
  std::size_t pending() const;

 private:
  struct Job {
    std::function<void(std::stop_token)> run;
    std::stop_source stop;
  };

  template <class Task, class Reply>
  std::stop_source postTaskAndReply(std::weak_ptr<const void> owner, Task task, Reply reply, bool owned);
  std::stop_source enqueue(std::function<void(std::stop_token)> run);
  void work();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Job> queue_;
  std::vector<std::stop_source> running_;
  bool closed_ = false;
  std::size_t idleThreads_ = 0;
  std::size_t maxThreads_;
  std::vector<std::thread> threads_;
  // Shared with each job's reply, which may outlive a test's runner in its queue.
  std::shared_ptr<std::atomic<std::size_t>> unanswered_ = std::make_shared<std::atomic<std::size_t>>(0);
};

// The jobs an object has running, each asked to stop when the object goes, so that
// its transfer ends with it rather than run on for nobody. A member of its owner;
// main queue only.
class OwnedJobs {
 public:
  OwnedJobs() = default;
  ~OwnedJobs() { stopAll(); }
  OwnedJobs(const OwnedJobs&) = delete;
  OwnedJobs& operator=(const OwnedJobs&) = delete;

  // TaskRunner::postTaskAndReply for `owner`, the object that holds this: its stop
  // source is kept until the reply runs.
  template <class Task, class Reply>
  void post(std::weak_ptr<const void> owner, Task task, Reply reply, TaskRunner& runner = TaskRunner::shared()) {
    std::uint64_t id = next_++;
    // The reply runs only while the owner, and so this, is alive.
    jobs_.emplace(id, runner.postTaskAndReply(std::move(owner), std::move(task),
                                              [this, id, reply = std::move(reply)](auto outcome) mutable {
                                                jobs_.erase(id);
                                                reply(std::move(outcome));
                                              }));
  }

  void stopAll() {
    for (auto& [id, stop] : jobs_) stop.request_stop();
  }
  // Jobs whose reply has not come yet.
  std::size_t size() const { return jobs_.size(); }

 private:
  std::map<std::uint64_t, std::stop_source> jobs_;
  std::uint64_t next_ = 0;
};

template <class Task, class Reply>
std::stop_source TaskRunner::postTaskAndReply(std::weak_ptr<const void> owner, Task task, Reply reply) {
  return postTaskAndReply(std::move(owner), std::move(task), std::move(reply), true);
}

template <class Task, class Reply>
std::stop_source TaskRunner::postTaskAndReply(std::weak_ptr<const void> owner, Task task, Reply reply, bool owned) {
  using Result = std::invoke_result_t<Task&, std::stop_token>;
  using Value = std::conditional_t<std::is_void_v<Result>, Done, Result>;
  // Counts the job from now until the last copy of it, its reply included, is gone.
  // The last copy may go on the pool thread after the reply ran, so its queue is
  // told: a test that waits for the count to fall is woken.
  ++*unanswered_;
  auto queue = currentMainQueue();
  std::shared_ptr<void> counted(nullptr, [count = unanswered_, waiter = std::weak_ptr<MainQueue>(queue)](void*) {
    --*count;
    if (auto waiting = waiter.lock()) waiting->recheck();
  });
  return enqueue([queue = std::move(queue), owner = std::move(owner), owned, task = std::move(task),
                  reply = std::move(reply), counted](std::stop_token stop) mutable {
    std::optional<Outcome<Value>> outcome;
    try {
      if constexpr (std::is_void_v<Result>) {
        task(stop);
        outcome = Outcome<Value>::success(Done{});
      } else {
        outcome = Outcome<Value>::success(task(stop));
      }
    } catch (...) {
      outcome = Outcome<Value>::failure(std::current_exception());
    }
    queue->post(
        [owner = std::move(owner), owned, reply = std::move(reply), outcome = std::move(*outcome), counted]() mutable {
          if (owned && owner.expired()) return;
          reply(std::move(outcome));
        });
  });
}

}  // namespace vesk
