/*
 * Exercises the queue that runs work on one thread, first through a manual queue whose clock a
 * test moves by hand, then through the production loop in real time. In the manual tests, closures
 * append to a shared vector while drain, advance or runUntil moves the queue, and the recorded
 * order is compared afterwards. runUntil waits in real time and leaves the manual clock alone. The
 * production tests queue their work first and then block in runMainLoop, so queued work or another
 * thread has to call stopMainLoop, or the test hangs.
 */
#include "base/main_queue.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <glib.h>

#include "testing/manual_main_queue.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Seconds = MainQueue::Duration;

class ManualQueue : public ::testing::Test {
 protected:
  // The closure holds a pointer to the fixture, and order is destroyed before scope, so a note
  // still queued at the end of a test must not run during teardown.
  std::function<void()> note(std::string what) {
    return [this, what] { order.push_back(what); };
  }
  // Must stay above queue: members are initialized in declaration order, and queue binds to what
  // scope returns.
  ScopedManualMainQueue scope;
  ManualMainQueue& queue = scope.queue();
  std::vector<std::string> order;
};

TEST_F(ManualQueue, RunsPostsInOrderOnlyWhenDrainedIncludingPostsFromPosts) {
  queue.post(note("a"));
  queue.post([this] {
    order.push_back("b");
    // Posted while "b" runs, when "c" is already waiting, so "d" lands behind it. The same drain
    // still has to reach it.
    queue.post(note("d"));
  });
  queue.post(note("c"));
  EXPECT_TRUE(order.empty());
  queue.drain();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(ManualQueue, TimersRunByDueTimeThenInTheOrderTheyWereSet) {
  queue.postAfter(Seconds(2), note("late"));
  queue.postAfter(Seconds(1), note("first at 1"));
  queue.postAfter(Seconds(1), note("second at 1"));
  queue.postAfter(Seconds(0), note("now"));
  queue.drain();
  EXPECT_EQ(order, (std::vector<std::string>{"now"}));
  // The clock goes from 0 to 1.5 and then to 2.0. Both steps are exact in binary, so "late" falls
  // due exactly at 2 and a timer due at the new time counts as due.
  queue.advance(Seconds(1.5));
  EXPECT_EQ(order, (std::vector<std::string>{"now", "first at 1", "second at 1"}));
  queue.advance(Seconds(0.5));
  EXPECT_EQ(order.back(), "late");
  EXPECT_DOUBLE_EQ(queue.now().count(), 2.0);
}

TEST_F(ManualQueue, AdvanceRunsEachTimerAtItsOwnTimeWithWorkItPostsInBetween) {
  std::vector<double> at;
  queue.postAfter(Seconds(20), [&] {
    at.push_back(queue.now().count());
    // The minus sign marks the posted work. It has to read 20, not 30 or 100: work posted by a
    // timer runs before the clock moves on to the next timer.
    queue.post([&] { at.push_back(-queue.now().count()); });
  });
  queue.postAfter(Seconds(30), [&] { at.push_back(queue.now().count()); });
  queue.advance(Seconds(100));
  EXPECT_EQ(at, (std::vector<double>{20, -20, 30}));
}

TEST_F(ManualQueue, RepeatingTimersFireEveryIntervalUntilCancelled) {
  int fired = 0;
  auto id = queue.every(Seconds(14400), [&] { ++fired; });
  queue.advance(Seconds(14399));
  EXPECT_EQ(fired, 0);
  queue.advance(Seconds(1));
  EXPECT_EQ(fired, 1);
  // One advance across three intervals has to fire three times, not once: 1 + 3 = 4.
  queue.advance(Seconds(3 * 14400));
  EXPECT_EQ(fired, 4);
  queue.cancel(id);
  queue.advance(Seconds(10 * 14400));
  EXPECT_EQ(fired, 4);
}

TEST_F(ManualQueue, CancelStopsPendingTimersAndRepeatsFromInsideTheirOwnWork) {
  auto once = queue.postAfter(Seconds(5), note("cancelled"));
  queue.postAfter(Seconds(5), note("kept"));
  queue.cancel(once);
  queue.cancel(12345);  // unknown ids are ignored
  int fired = 0;
  // Declared ahead of the timer because the closure captures it by reference. It is read when the
  // timer fires, by which time every() has returned the id.
  MainQueue::TimerId repeat = 0;
  repeat = queue.every(Seconds(1), [&] {
    if (++fired == 2) queue.cancel(repeat);
  });
  queue.advance(Seconds(10));
  EXPECT_EQ(order, (std::vector<std::string>{"kept"}));
  EXPECT_EQ(fired, 2);
}

TEST_F(ManualQueue, CancelAlsoStopsATimerWhoseWorkIsAlreadyQueued) {
  MainQueue::TimerId later = 0;
  // Both timers are due at 1 and this one was set first, so it runs first and cancels the other at
  // the moment that one is due too. The id in later is filled in before the clock moves.
  queue.postAfter(Seconds(1), [&] { queue.cancel(later); });
  later = queue.postAfter(Seconds(1), note("never"));
  queue.advance(Seconds(1));
  EXPECT_TRUE(order.empty());
}

TEST_F(ManualQueue, RunUntilWaitsForPostsFromOtherThreadsInTheirOrder) {
  std::atomic<bool> go{false};
  std::thread worker([&] {
    while (!go) std::this_thread::yield();
    // The worker just hands closures over; they run inside runUntil on the test's thread. That is
    // why order needs no lock.
    for (int i = 0; i < 50; ++i) mainQueue().post([this, i] { order.push_back(std::to_string(i)); });
  });
  go = true;
  EXPECT_TRUE(queue.runUntil([&] { return order.size() == 50; }));
  worker.join();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], std::to_string(i));
  // The 20 ms are real time, and a condition that never holds gives false. The manual clock still
  // reads 0 afterwards.
  EXPECT_FALSE(queue.runUntil([] { return false; }, 20ms));
  EXPECT_DOUBLE_EQ(queue.now().count(), 0.0);
}

TEST_F(ManualQueue, RunUntilLooksAgainOnARecheckAndFailsAtItsDeadlineWithout) {
  struct Case {
    const char* what;
    bool announced;
    bool met;
  };
  // A bare change of the flag does not wake the queue. In the silent case the flag turns true
  // after about 20 ms, yet runUntil still fails at 200 ms, because nothing made it look again.
  for (const Case& c : std::vector<Case>{{"announced", true, true}, {"changed silently", false, false}}) {
    std::atomic<bool> flag{false};
    std::thread worker([&] {
      std::this_thread::sleep_for(20ms);  // the queue is asleep by now
      flag = true;
      if (c.announced) queue.recheck();
    });
    auto started = std::chrono::steady_clock::now();
    // The announced case has a 10 s limit and must finish within 5 s, so success cannot come from
    // a last look at the deadline.
    EXPECT_EQ(queue.runUntil([&] { return flag.load(); }, c.announced ? 10s : 200ms), c.met) << c.what;
    if (c.announced) {
      EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << c.what;
    }
    worker.join();
  }
}

TEST_F(ManualQueue, IsCurrentOnlyOnItsOwnThread) {
  EXPECT_TRUE(queue.isCurrent());
  // Starts as true, so the test fails if the thread never stores its answer.
  bool elsewhere = true;
  std::thread([&] { elsewhere = queue.isCurrent(); }).join();
  EXPECT_FALSE(elsewhere);
}

#ifdef VESK_MAIN_QUEUE_CHECKS
TEST(RequireMainQueue, PassesOnTheQueuesThreadAndStopsTheProcessElsewhere) {
  // The threadsafe style runs the test binary anew for the dying child instead of relying on a
  // bare fork, which matters because the statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedManualMainQueue scope;
  requireMainQueue();
  // The message names the caller, here the thread's lambda, hence operator() in the pattern.
  EXPECT_DEATH(std::thread([] { requireMainQueue(); }).join(),
               "operator\\(\\) \\(.*main_queue_test.cpp:[0-9]+\\) was called off the main queue");
}
#endif

TEST(ScopedManualMainQueue, InstallsItselfAndRestoresThePreviousQueue) {
  MainQueue* outer = &mainQueue();
  {
    ScopedManualMainQueue first;
    EXPECT_EQ(&mainQueue(), &first.queue());
    {
      ScopedManualMainQueue second;
      EXPECT_EQ(&mainQueue(), &second.queue());
    }
    EXPECT_EQ(&mainQueue(), &first.queue());
  }
  EXPECT_EQ(&mainQueue(), outer);
}

TEST(ProductionMainLoop, RunsPostsAndTimersUntilStopped) {
  // The production loop runs on this (the test's main) thread.
  MainQueue& queue = mainQueue();
  std::vector<std::string> order;
  std::thread::id ranOn;
  queue.post([&] {
    order.push_back("post");
    ranOn = std::this_thread::get_id();
  });
  queue.postAfter(Seconds(0.02), [&] { order.push_back("timer"); });
  int ticks = 0;
  MainQueue::TimerId tick = 0;
  // Three ticks of 5 ms take about 15 ms, well before the stop at 50 ms. They are counted apart
  // and do not appear in order.
  tick = queue.every(Seconds(0.005), [&] {
    if (++ticks == 3) queue.cancel(tick);
  });
  queue.postAfter(Seconds(0.05), [&] {
    order.push_back("stop");
    stopMainLoop();
  });
  std::thread other([&] { queue.post([&] { order.push_back("from other thread"); }); });
  // Joined before the loop starts, so its post is already queued and must run ahead of "stop".
  // That makes four entries: two posts, the timer and the stop.
  other.join();
  runMainLoop();
  EXPECT_EQ(order.front(), "post");
  EXPECT_EQ(order.back(), "stop");
  EXPECT_EQ(order.size(), 4u);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(ProductionMainLoop, StopsWhenAskedFromAnotherThread) {
  std::atomic<bool> running{false};
  // Set by the queue's own work, so the stopper asks for the stop when the loop is known to be
  // running.
  mainQueue().post([&] { running = true; });
  std::thread stopper([&] {
    while (!running) std::this_thread::yield();
    stopMainLoop();
  });
  runMainLoop();
  stopper.join();
  EXPECT_TRUE(running);
}

TEST(ProductionMainLoop, SharesTheThreadWithTheLoopsOtherSources) {
  // Windows, the web engine and the session bus deliver their events as sources of
  // the default GLib context; they and the queue's work take turns on one thread.
  std::vector<std::string> order;
  // GLib takes a plain function pointer, so the lambda can capture nothing and gets the vector
  // through the data pointer.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& seen = *static_cast<std::vector<std::string>*>(data);
        seen.push_back("glib source");
        mainQueue().post([&seen] {
          seen.push_back("posted from the source");
          stopMainLoop();
        });
        // Removes the source after one run; otherwise it could add a second "glib source".
        return G_SOURCE_REMOVE;
      },
      &order, nullptr);
  runMainLoop();
  EXPECT_EQ(order, (std::vector<std::string>{"glib source", "posted from the source"}));
}

}  // namespace
}  // namespace vesk
