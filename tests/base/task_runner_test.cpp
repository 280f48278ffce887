/*
 * Checks how jobs run on pool threads and how their replies return to a main queue that the test
 * drives by hand. A job gets a stop token, its value or exception travels in an Outcome, and the
 * reply runs on the test's own thread once runUntil or drain works the queue. The pending count
 * covers a job from its posting until its reply has run or been dropped, so several tests wait for
 * it to reach zero. OwnedJobs ties jobs to an owner, whose end stops them and drops their replies.
 */
#include "base/task_runner.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/manual_main_queue.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

TEST(TaskRunner, RepliesOnTheMainQueueWithTheValueOrTheException) {
  ScopedManualMainQueue scope;
  TaskRunner runner(2);
  std::optional<int> value;
  std::string error;
  runner.postTaskAndReply([](std::stop_token) { return 42; }, [&](Outcome<int> outcome) { value = outcome.value(); });
  // The exception doesn't escape on the pool thread: the outcome carries it, and value() throws it
  // again inside the reply.
  runner.postTaskAndReply([](std::stop_token) -> int { throw std::runtime_error("refused"); },
                          [&](Outcome<int> outcome) {
                            try {
                              outcome.value();
                            } catch (const std::runtime_error& e) {
                              error = e.what();
                            }
                          });
  // With two pool threads the jobs may finish in either order, so the condition waits for both
  // replies.
  EXPECT_TRUE(scope.queue().runUntil([&] { return value && !error.empty(); }));
  EXPECT_EQ(value, 42);
  EXPECT_EQ(error, "refused");
}

TEST(TaskRunner, RunsTheTaskElsewhereAndTheReplyOnTheQueueThatAsked) {
  ScopedManualMainQueue scope;
  TaskRunner runner(1);
  auto caller = std::this_thread::get_id();
  std::thread::id taskThread, replyThread;
  runner.postTaskAndReply([&](std::stop_token) { taskThread = std::this_thread::get_id(); },
                          [&](Outcome<Done>) { replyThread = std::this_thread::get_id(); });
  // A default thread id belongs to no thread, so it means "no reply yet". The reply comes after
  // the job, so taskThread has been written by the time it is read.
  EXPECT_TRUE(scope.queue().runUntil([&] { return replyThread != std::thread::id(); }));
  EXPECT_NE(taskThread, caller);
  EXPECT_EQ(replyThread, caller);
}

TEST(TaskRunner, AReplyToAnOwnerThatIsGoneIsDropped) {
  ScopedManualMainQueue scope;
  TaskRunner runner(1);
  auto owner = std::make_shared<int>(0);
  // Holds the job back until the owner is gone, so the reply can't slip through before the reset.
  std::atomic<bool> release{false};
  bool replied = false;
  runner.postTaskAndReply(
      std::weak_ptr<const void>(owner),
      [&](std::stop_token) {
        while (!release) std::this_thread::yield();
      },
      [&](Outcome<Done>) { replied = true; });
  owner.reset();
  release = true;
  EXPECT_TRUE(scope.queue().runUntil([&] { return runner.pending() == 0; }));
  // Runs whatever might still be queued, so a reply that was merely late would show up here.
  scope.queue().drain();
  EXPECT_FALSE(replied);
}

TEST(TaskRunner, AJobThatEndsAfterItsReplyWakesTheQueueWaitingForTheCount) {
  ScopedManualMainQueue scope;
  TaskRunner runner(1);
  // The job's value, moved out on the pool thread: what is left of it there goes
  // slowly, so the job is still counted after its reply has run and the queue has
  // gone back to waiting.
  struct Slow {
    Slow() = default;
    Slow(const Slow&) = default;
    Slow& operator=(const Slow&) = default;
    // The move marks its source, whose destructor then sleeps 30 ms, while the newly made object
    // stays unmarked and goes quickly.
    Slow(Slow&& other) noexcept { other.moved = true; }
    Slow& operator=(Slow&& other) noexcept {
      other.moved = true;
      return *this;
    }
    ~Slow() {
      if (moved) std::this_thread::sleep_for(30ms);
    }
    bool moved = false;
  };
  bool replied = false;
  runner.postTaskAndReply([](std::stop_token) { return Slow(); }, [&](Outcome<Slow>) { replied = true; });
  // The last event is the count falling on the pool thread, not a new reply, so that fall itself
  // has to wake the queue. The 5 s limit is far above the 30 ms sleep.
  EXPECT_TRUE(scope.queue().runUntil([&] { return runner.pending() == 0; }, 5s));
  EXPECT_TRUE(replied);
}

TEST(TaskRunner, AJobIsPendingUntilItsReplyHasRunOrBeenDropped) {
  struct Case {
    const char* what;
    bool ownerGone;
  };
  for (const Case& c : std::vector<Case>{{"delivered", false}, {"dropped", true}}) {
    auto scope = std::make_unique<ScopedManualMainQueue>();
    TaskRunner runner(1);
    auto owner = std::make_shared<int>(0);
    bool replied = false;
    std::atomic<bool> ran{false};
    runner.postTaskAndReply(
        std::weak_ptr<const void>(owner), [&](std::stop_token) { ran = true; }, [&](Outcome<Done>) { replied = true; });
    // Even with the owner gone the count stays at 1, because a reply is dropped only when the
    // queue gets to it.
    if (c.ownerGone) owner.reset();
    EXPECT_EQ(runner.pending(), 1u) << c.what;
    while (!ran) std::this_thread::yield();
    // The flag "ran" only tells that the job's body was reached. Shutdown waits until the job has
    // ended, so the 1 still counted afterwards can only be the queued reply.
    ASSERT_TRUE(runner.shutdown(10s));
    EXPECT_EQ(runner.pending(), 1u) << c.what << ": the reply waits in the queue";
    EXPECT_TRUE(scope->queue().runUntil([&] { return runner.pending() == 0; }, 1s)) << c.what;
    EXPECT_EQ(replied, !c.ownerGone) << c.what;
  }
  // A queue that goes with a reply still in it lets the count fall too.
  TaskRunner runner(1);
  {
    // Lives in the inner block so that it ends before the runner, with the reply still unrun.
    ScopedManualMainQueue scope;
    std::atomic<bool> ran{false};
    runner.postTaskAndReply([&](std::stop_token) { ran = true; }, [](Outcome<Done>) {});
    while (!ran) std::this_thread::yield();
    ASSERT_TRUE(runner.shutdown(10s));
    EXPECT_EQ(runner.pending(), 1u);
  }
  EXPECT_EQ(runner.pending(), 0u);
}

TEST(TaskRunner, TheStopSourceOfAJobReachesItsToken) {
  ScopedManualMainQueue scope;
  TaskRunner runner(1);
  bool stopped = false;
  // The job can end only through its token, and the reply must still arrive: a stop request
  // doesn't cancel the reply of a job that has an answer.
  std::stop_source stop = runner.postTaskAndReply(
      [](std::stop_token token) {
        while (!token.stop_requested()) std::this_thread::yield();
        return true;
      },
      [&](Outcome<bool> outcome) { stopped = outcome.value(); });
  stop.request_stop();
  EXPECT_TRUE(scope.queue().runUntil([&] { return stopped; }));
}

TEST(TaskRunner, ShutdownStopsRunningJobsWaitsForThemAndTakesNoNewOnes) {
  ScopedManualMainQueue scope;
  // One thread more than there are jobs: all three must run at once, or the wait for "started" to
  // reach 3 would not end.
  TaskRunner runner(4);
  std::atomic<int> started{0};
  std::atomic<int> returned{0};
  for (int i = 0; i < 3; ++i) {
    runner.postTaskAndReply(
        [&](std::stop_token token) {
          ++started;
          while (!token.stop_requested()) std::this_thread::yield();
          ++returned;
        },
        [](Outcome<Done>) {});
  }
  while (started < 3) std::this_thread::yield();
  EXPECT_TRUE(runner.shutdown(10s));
  EXPECT_EQ(returned, 3);
  scope.queue().drain();
  EXPECT_EQ(runner.pending(), 0u);

  bool ran = false;
  // A job posted after shutdown is refused quietly: the caller gets a stop source that is already
  // stopped, and the task is not run.
  std::stop_source late = runner.postTaskAndReply([&](std::stop_token) { ran = true; }, [](Outcome<Done>) {});
  EXPECT_TRUE(late.stop_requested());
  scope.queue().drain();
  EXPECT_FALSE(ran);
}

TEST(TaskRunner, ShutdownGivesUpAfterItsBoundOnAJobThatIgnoresTheStop) {
  ScopedManualMainQueue scope;
  TaskRunner runner(1);
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  runner.postTaskAndReply(
      [&](std::stop_token) {
        started = true;
        while (!release) std::this_thread::yield();
      },
      [](Outcome<Done>) {});
  while (!started) std::this_thread::yield();
  EXPECT_FALSE(runner.shutdown(20ms));
  release = true;
  // A shutdown that timed out can be repeated. This second call also makes sure the job has
  // returned before the flags it refers to go out of scope.
  EXPECT_TRUE(runner.shutdown(10s));
}

// An object with jobs of its own, as the updater, a web window and the
// related-origins cache hold them.
struct JobOwner {
  OwnedJobs jobs;
};

TEST(OwnedJobs, AnOwnerThatGoesStopsItsJobsAndHearsNoReply) {
  ScopedManualMainQueue scope;
  TaskRunner runner(2);
  auto owner = std::make_shared<JobOwner>();
  std::atomic<int> started{0};
  std::atomic<int> stopped{0};
  int replies = 0;
  for (int i = 0; i < 2; ++i) {
    // The job must not keep its owner alive, or the reset below would not end the owner and the
    // loops would wait for their stop forever.
    owner->jobs.post(
        owner,
        [&](std::stop_token token) {
          ++started;
          while (!token.stop_requested()) std::this_thread::yield();
          ++stopped;
        },
        [&](Outcome<Done>) { ++replies; }, runner);
  }
  while (started < 2) std::this_thread::yield();
  // Both jobs are running here, so the owner's end has to stop work in progress and not just
  // queued work.
  EXPECT_EQ(owner->jobs.size(), 2u);
  owner.reset();
  EXPECT_TRUE(scope.queue().runUntil([&] { return runner.pending() == 0; }));
  scope.queue().drain();
  EXPECT_EQ(stopped, 2);
  EXPECT_EQ(replies, 0);
}

TEST(OwnedJobs, AJobThatRepliesIsForgotten) {
  ScopedManualMainQueue scope;
  TaskRunner runner(1);
  auto owner = std::make_shared<JobOwner>();
  std::optional<int> value;
  owner->jobs.post(
      owner, [](std::stop_token) { return 7; }, [&](Outcome<int> outcome) { value = outcome.value(); }, runner);
  EXPECT_TRUE(scope.queue().runUntil([&] { return value.has_value(); }));
  EXPECT_EQ(value, 7);
  // runUntil may return right after the reply has set the value, so the job's entry must be gone
  // by then.
  EXPECT_EQ(owner->jobs.size(), 0u);
}

}  // namespace
}  // namespace vesk
