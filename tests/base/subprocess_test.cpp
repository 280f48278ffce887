/*
 * Runs real children to check how Subprocess wires their streams, waits for them, kills them and
 * groups them. A test fills SubprocessOptions, calls start() and, where it wants the output, reads
 * it to the end before it waits. Whether a child is running, a zombie or gone is asked of the
 * kernel, through /proc and waitpid. Two tests swap the test process's own standard descriptors
 * for a while and put them back before they check anything.
 */
#include "base/subprocess.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>

#include "base/errors.hpp"

namespace vesk {
namespace {

SubprocessOptions shell(const std::string& script) {
  SubprocessOptions options;
  options.path = "/bin/sh";
  options.args = {"-c", script};
  return options;
}

// Returns once every holder of the pipe's write end has closed it. Call it before wait(): a child
// that fills the pipe blocks until someone reads, and would never exit.
std::string outputOf(Subprocess& child) {
  std::string bytes;
  EXPECT_EQ(readAll(child.output().get(), bytes), 0);
  return bytes;
}

// The state letter of /proc/<pid>/stat, or nothing when there is no such process.
std::optional<char> stateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The command name stands in parentheses and may itself hold spaces or parentheses, so the
  // search runs from the right. In "12 (a) b) S 1" the last one is followed by a space and then
  // the state, S.
  std::size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  return line[close + 2];
}

TEST(Subprocess, KeepsItsInputOpenUntilTheCallerIsDone) {
  SubprocessOptions options = shell("read -r token; echo \"got $token\"");
  options.input = Stream::pipe;
  Subprocess child = Subprocess::start(options);
  // The child is running and waiting; only now does it get its line.
  ASSERT_EQ(writeAll(child.input().get(), "abc\n"), 0);
  child.input().reset();
  EXPECT_EQ(outputOf(child), "got abc\n");
  std::optional<int> status = child.wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(exitStatus(*status), 0);
}

TEST(Subprocess, RoutesEachStreamWhereItIsAsked) {
  struct Case {
    Stream error;
    const char* expected;
  };
  for (const Case& c : {Case{Stream::standardOutput, "out\nerr\n"}, Case{Stream::null, "out\n"}}) {
    SubprocessOptions options = shell("echo out; echo err >&2");
    options.error = c.error;
    Subprocess child = Subprocess::start(options);
    EXPECT_EQ(outputOf(child), c.expected);
    child.wait();
  }

  // Standard output onto our standard error, which is a pipe here.
  Pipe ours = makePipe();
  // The copy goes to 10 or above, clear of the standard numbers, and is close-on-exec so that the
  // child does not inherit it.
  int savedError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
  ::dup2(ours.write.get(), STDERR_FILENO);
  SubprocessOptions options = shell("echo to-error");
  options.output = Stream::standardError;
  options.error = Stream::null;
  Subprocess child = Subprocess::start(options);
  child.wait();
  ::dup2(savedError, STDERR_FILENO);
  ::close(savedError);
  // The pipe's write end was open twice, here and as descriptor 2. Both must be closed before the
  // read, or readAll would never meet the end.
  ours.write.reset();
  std::string seen;
  readAll(ours.read.get(), seen);
  EXPECT_EQ(seen, "to-error\n");
}

TEST(Subprocess, HandsItsInputPipeOverWhenOurStandardStreamsAreClosed) {
  // Our closed 0 and 1 would be handed to the pipes; the child must still get them.
  int savedIn = ::fcntl(0, F_DUPFD_CLOEXEC, 10), savedOut = ::fcntl(1, F_DUPFD_CLOEXEC, 10);
  ::close(0);
  ::close(1);
  SubprocessOptions options;
  options.path = "/bin/cat";
  options.input = Stream::pipe;
  // The result and the error text are only kept for now, because a failed check prints to standard
  // output, which is closed until the descriptors are back.
  std::optional<Subprocess> child;
  std::string error;
  try {
    child = Subprocess::start(options);
  } catch (const SystemError& failure) {
    error = failure.description();
  }
  ::dup2(savedIn, 0);
  ::dup2(savedOut, 1);
  ::close(savedIn);
  ::close(savedOut);
  ASSERT_TRUE(child) << error;
  // A pipe end left at 0 or 1 would have been overwritten when the saved descriptors were put
  // back.
  EXPECT_GT(child->input().get(), 2);
  EXPECT_GT(child->output().get(), 2);
  writeAll(child->input().get(), "token\n");
  // cat ends at the end of its input, so the read below would hang with this end open.
  child->input().reset();
  EXPECT_EQ(outputOf(*child), "token\n");
  child->wait();
}

TEST(Subprocess, AwaitExitLeavesTheChildUnreapedUntilWait) {
  SubprocessOptions options = shell("exit 75");
  options.output = Stream::null;
  Subprocess child = Subprocess::start(options);
  pid_t pid = child.pid();
  // Until wait() collects the status the child is a zombie and its pid cannot pass to another
  // process.
  ASSERT_TRUE(child.awaitExit());
  EXPECT_EQ(stateOf(pid), 'Z');  // ended, and its id still taken
  std::optional<int> status = child.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 75);
  EXPECT_EQ(stateOf(pid), std::nullopt);
  child.kill(SIGKILL);  // reaped: a no-op, whatever now has the id
}

TEST(Subprocess, AChildNeverWaitedForIsKilledAndReaped) {
  pid_t pid = 0;
  {
    SubprocessOptions options;
    options.path = "/bin/sleep";
    options.args = {"30"};
    Subprocess child = Subprocess::start(options);
    pid = child.pid();
    // owner goes first at the closing brace and must kill and reap the child; the moved-from
    // object must then do nothing.
    Subprocess owner = std::move(child);  // the move hands the duty over
  }
  errno = 0;
  // A result of -1 with ECHILD means the child has already been collected. 0 would mean it still
  // runs, and its pid that it was left as a zombie.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  EXPECT_EQ(stateOf(pid), std::nullopt);
}

TEST(Subprocess, WaitUntilGivesUpAtTheDeadlineAndLeavesTheChildRunning) {
  SubprocessOptions options;
  options.path = "/bin/sleep";
  options.args = {"30"};
  Subprocess child = Subprocess::start(options);
  EXPECT_FALSE(child.waitUntil(Subprocess::Clock::now() + std::chrono::milliseconds(50)));
  EXPECT_NE(stateOf(child.pid()), std::nullopt);
  EXPECT_NE(stateOf(child.pid()), 'Z');
  child.kill(SIGTERM);
  std::optional<int> status = child.waitUntil(Subprocess::Clock::now() + std::chrono::seconds(10));
  ASSERT_TRUE(status);
  // A death by signal is reported the way a shell does it: SIGTERM is 15, so 143.
  EXPECT_EQ(exitStatus(*status), 128 + SIGTERM);
}

TEST(Subprocess, StartsInAGroupOfItsOwnUnlessAskedToStayInOurs) {
  for (bool own : {true, false}) {
    // The shell cuts its own stat line after the name in parentheses. What is left begins with
    // state, parent and process group, so $3 is the group.
    SubprocessOptions options = shell("read -r stat < /proc/$$/stat; set -- ${stat#*) }; echo $3");
    options.ownProcessGroup = own;
    Subprocess child = Subprocess::start(options);
    std::string output = outputOf(child);
    pid_t group = static_cast<pid_t>(std::stol(output));
    EXPECT_EQ(group, own ? child.pid() : ::getpgrp()) << own;
    child.wait();
  }
}

}  // namespace
}  // namespace vesk
