/*
 * Runs small system programs through runProcess and spawnDetached and checks what comes back:
 * output, error text, exit status, time-outs and start failures. A typical case fills in a
 * ProcessOptions, runs a shell script whose effect shows in its output, and compares the text.
 * Where the child's surroundings matter, the child reports them itself from /proc. A detached
 * program returns no output, so it writes a file that the test waits for. Some tests change this
 * process's own streams, signals or environment and put them back afterwards, since later tests
 * share them.
 */
#include "base/process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/atomic_file.hpp"
#include "base/errors.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {

ProcessResult shell(const std::string& script, const ProcessOptions& options = {}) {
  return runProcess("/bin/sh", {"-c", script}, options);
}

// Gives the errno of a failed start, or 0 if the program started, whatever its exit status was.
int startErrno(const std::string& path, const ProcessOptions& options = {}) {
  try {
    runProcess(path, {}, options);
  } catch (const SystemError& error) {
    return error.err;
  }
  return 0;
}

// Waits in real time for a file another process writes; no time the system names.
std::optional<std::string> awaitFile(const std::filesystem::path& file) {
  // Waits at most about 10 s, 1000 rounds of 10 ms. The closing newline is the sign that the
  // writer has finished its line, so an empty or half-written file is read again.
  for (int i = 0; i < 1000; ++i) {
    if (auto content = readFile(file); content && !content->empty() && content->back() == '\n') return content;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST(RunProcess, ReadsALargeOutputToItsEnd) {
  auto result = shell("head -c 1048576 /dev/zero | tr '\\000' a; echo done");
  EXPECT_EQ(result.status, 0);
  // 1 MiB of 'a' plus the five bytes of "done\n", far more than a pipe holds by default. The first
  // byte that is not 'a' must sit right at 1048576.
  ASSERT_EQ(result.output.size(), 1048576u + 5);
  EXPECT_EQ(result.output.find_first_not_of('a'), 1048576u);
  EXPECT_EQ(result.output.substr(1048576), "done\n");
}

TEST(RunProcess, WritesInputWhileReadingOutputSoLargeStreamsCannotDeadlock) {
  ProcessOptions options;
  // cat echoes as it reads. If the whole input were written before any output was read, both pipes
  // would fill and each side would wait for the other.
  options.input = std::string(2 * 1048576, 'x');
  auto result = runProcess("/bin/cat", {}, options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, *options.input);
}

TEST(RunProcess, DeliversInputAndOtherwiseGivesAnEmptyStandardInput) {
  ProcessOptions withInput;
  withInput.input = "token\n";
  EXPECT_EQ(shell("read line; echo \"got $line\"", withInput).output, "got token\n");
  EXPECT_EQ(runProcess("/bin/cat", {}).output, "");
}

TEST(RunProcess, SurvivesAChildThatNeverReadsItsInput) {
  ProcessOptions options;
  // 4 MiB do not fit in the pipe, so the write is cut short when the shell closes its end. The
  // broken pipe must neither kill this process nor count as a failure.
  options.input = std::string(4 * 1048576, 'x');
  auto result = shell("exec 0<&-; echo closed", options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "closed\n");
}

// $$ is the shell itself, so the signal ends the direct child. SIGTERM is 15 and gives 143;
// SIGKILL is 9 and gives 137.
TEST(RunProcess, ReportsExitStatusAndSignalDeathAs128PlusTheSignal) {
  struct Case {
    const char* script;
    int status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -TERM $$", 128 + SIGTERM},
      {"kill -KILL $$", 128 + SIGKILL},
  };
  for (const auto& c : cases) EXPECT_EQ(shell(c.script).status, c.status) << c.script;
}

TEST(RunProcess, MergesStandardErrorIntoTheOutputOrDropsIt) {
  // Keeping "err" between the two output lines takes one shared pipe; two pipes would lose the
  // order in which the lines were written.
  EXPECT_EQ(shell("echo out; echo err >&2; echo more").output, "out\nerr\nmore\n");
  ProcessOptions quiet;
  quiet.mergeStderr = false;
  EXPECT_EQ(shell("echo out; echo err >&2; echo more", quiet).output, "out\nmore\n");
}

TEST(RunProcess, ReadsStandardErrorApartWhenAsked) {
  ProcessOptions apart;
  apart.captureStderr = true;
  auto result = shell("echo out; echo err >&2; echo more; echo again >&2", apart);
  EXPECT_EQ(result.output, "out\nmore\n");
  EXPECT_EQ(result.error, "err\nagain\n");

  // Much on both at once, with input still going in: no stream may stall another.
  apart.input = std::string(1 << 20, 'x');
  // head fills standard error in the background while cat sends 1 MiB through standard output. The
  // wait keeps the shell alive until head is done, so both counts are complete.
  result = shell("head -c 300000 /dev/zero >&2 & cat; wait", apart);
  EXPECT_EQ(result.output.size(), std::size_t{1} << 20);
  EXPECT_EQ(result.error.size(), 300000u);

  ProcessOptions timed;
  timed.captureStderr = true;
  timed.timeout = std::chrono::milliseconds(200);
  // What was read before the time-out is kept and returned along with timedOut.
  result = shell("echo early >&2; exec sleep 30", timed);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.error, "early\n");
}

TEST(RunProcess, ThrowsWhenTheProgramCannotStart) {
  test::ScratchHome home;
  auto plain = home.path() / "plain";
  // Mode 0644 has no execute bit, so this existing script fails with EACCES rather than ENOENT.
  writeFileAtomically(plain, "#!/bin/sh\necho hi\n", 0644);
  EXPECT_EQ(startErrno((home.path() / "missing").string()), ENOENT);
  EXPECT_EQ(startErrno(plain.string()), EACCES);
  ProcessOptions nowhere;
  nowhere.workingDirectory = home.path() / "no-such-folder";
  // /bin/true exists; the ENOENT comes from the missing working folder, which is reported like a
  // program that cannot start.
  EXPECT_EQ(startErrno("/bin/true", nowhere), ENOENT);
}

TEST(RunProcess, KillsAChildThatOutlivesItsTimeOut) {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(200);
  auto started = std::chrono::steady_clock::now();
  auto result = runProcess("/bin/sleep", {"30"}, options);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.status, 128 + SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  // The same options with a quick program: a time limit must not mark or delay a child that ends
  // in time.
  auto quick = runProcess("/bin/echo", {"fast"}, options);
  EXPECT_FALSE(quick.timedOut);
  EXPECT_EQ(quick.output, "fast\n");
}

TEST(RunProcess, ATimeOutEndsWhatTheChildStartedToo) {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(300);
  // The grandchild keeps the output open and would run on, reparented, were only
  // the child killed.
  auto result = shell("/bin/sleep 30 & echo $!; wait", options);
  EXPECT_TRUE(result.timedOut);
  // The script prints $! and a newline, and stol stops at the newline. With no output at all it
  // would throw.
  pid_t grandchild = static_cast<pid_t>(std::stol(result.output));
  ASSERT_GT(grandchild, 0);
  // Gone, or dead and waiting for whoever adopted it to reap it.
  auto stateOf = [&] {
    // The line reads "pid (name) state ...". The name may itself hold spaces or parentheses, so
    // the state letter is found two characters after the last ')'. An unreadable file counts as
    // gone and gives 'X'.
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return 'X';
    return line[line.rfind(')') + 2];
  };
  char state = stateOf();
  // Signals and reaping take effect a little later, so the state is polled for up to about 5 s.
  for (int i = 0; i < 500 && state != 'X' && state != 'Z'; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = stateOf();
  }
  EXPECT_TRUE(state == 'X' || state == 'Z') << "the grandchild runs on: " << state;
  if (state != 'X' && state != 'Z') ::kill(grandchild, SIGKILL);
}

TEST(RunProcess, TimesOutAChildThatClosedItsOutputButKeepsRunning) {
  ProcessOptions options;
  options.timeout = std::chrono::milliseconds(200);
  // Both output streams reach their end at once while the process sleeps on. The time limit has to
  // cover the wait for the exit too, not just the reading.
  auto result = shell("echo early; exec >&- 2>&-; exec /bin/sleep 30", options);
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.output, "early\n");
}

TEST(RunProcess, LeaksNoDescriptorIntoTheChild) {
  int stray = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(stray, 0);
  // dup2 leaves close-on-exec off on the copy, so a plain exec would pass on 57 and it would show
  // up as an extra line in the listing.
  ASSERT_EQ(::dup2(stray, 57), 57);
  auto result = runProcess("/bin/ls", {"/proc/self/fd"});
  ::close(57);
  ::close(stray);
  // ls itself holds one descriptor (3) for the folder it lists.
  EXPECT_EQ(result.output, "0\n1\n2\n3\n");
}

TEST(RunProcess, BothSpawnersWorkWhenOurOwnStandardStreamsAreClosed) {
  // A process started with closed streams gets 0 and 1 back for its pipes.
  int savedIn = ::fcntl(0, F_DUPFD_CLOEXEC, 10), savedOut = ::fcntl(1, F_DUPFD_CLOEXEC, 10);
  ::close(0);
  ::close(1);
  ProcessOptions options;
  options.input = "in";
  auto result = runProcess("/bin/sh", {"-c", "cat; echo out; echo err >&2"}, options);
  // The result is just noted here and checked once the streams are back, because gtest reports
  // failures on standard output, which is closed at this point.
  bool detachedFailureSeen = false;
  try {
    spawnDetached("/nonexistent/program", {});
  } catch (const SystemError&) {
    detachedFailureSeen = true;
  }
  ::dup2(savedIn, 0);
  ::dup2(savedOut, 1);
  ::close(savedIn);
  ::close(savedOut);
  EXPECT_EQ(result.output, "inout\nerr\n");
  EXPECT_TRUE(detachedFailureSeen);
}

TEST(RunProcess, ChildStartsWithDefaultSignalsAndAnEmptyMask) {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  // Blocked and ignored signals both survive an exec, so the child would inherit this mask and the
  // ignored SIGINT unless they were reset for it.
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  auto oldInt = std::signal(SIGINT, SIG_IGN);
  auto result = runProcess("/bin/grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"});
  std::signal(SIGINT, oldInt);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  std::istringstream lines(result.output);
  std::string blockedLabel, ignoredLabel;
  // Start non-zero, so a value that was never read cannot pass for an empty mask.
  unsigned long long blockedBits = 1, ignoredBits = 1;
  // The hex setting stays on the stream and covers both masks. Signal n is bit n - 1, so signals
  // 32 and 33 are bits 31 and 32.
  lines >> blockedLabel >> std::hex >> blockedBits >> ignoredLabel >> ignoredBits;
  ASSERT_EQ(blockedLabel, "SigBlk:");
  ASSERT_EQ(ignoredLabel, "SigIgn:");
  EXPECT_EQ(blockedBits, 0u);
  // glibc keeps its two internal signals (32 and 33) ignored across exec; no
  // program may use them, so only the others count.
  EXPECT_EQ(ignoredBits & ~(3ull << 31), 0u) << result.output;
}

TEST(RunProcess, UsesTheGivenEnvironmentAndWorkingFolder) {
  test::ScratchHome home;
  ProcessOptions options;
  // Replaces the environment instead of adding to it: env prints this one entry and nothing
  // inherited.
  options.environment = std::map<std::string, std::string>{{"ONLY", "this"}};
  options.workingDirectory = home.path();
  EXPECT_EQ(runProcess("/usr/bin/env", {}, options).output, "ONLY=this\n");
  // With -P, pwd prints the path with its links resolved, so the expected path is made canonical
  // as well.
  EXPECT_EQ(runProcess("/bin/pwd", {"-P"}, options).output, std::filesystem::canonical(home.path()).string() + "\n");

  ::setenv("VESK_PROCESS_TEST", "inherited", 1);
  EXPECT_EQ(shell("echo $VESK_PROCESS_TEST").output, "inherited\n");
  ::unsetenv("VESK_PROCESS_TEST");
}

TEST(RunProcess, PassesArgumentsVerbatimWithThePathAsArgvZero) {
  // After the script, "name" becomes $0 and the rest "$@"; printf repeats its format for each. The
  // empty argument survives as [], and $HOME stays literal because it arrives as data.
  auto result = runProcess("/bin/sh", {"-c", "printf '[%s]' \"$0\" \"$@\"", "name", "a b", "", "$HOME", "'q'"});
  EXPECT_EQ(result.output, "[name][a b][][$HOME]['q']");
  // The kernel separates the arguments with NUL bytes, turned into spaces here. rfind with
  // position 0 tests for a prefix.
  EXPECT_EQ(shell("cat /proc/$$/cmdline | tr '\\000' ' '").output.rfind("/bin/sh -c", 0), 0u);
}

TEST(ProcessResult, TextIsEmptyForOutputThatIsNotUTF8) {
  // Octal 303 251 is the two-byte UTF-8 form of é. The byte 377 in the next case can occur nowhere
  // in UTF-8, and one such byte empties the whole text.
  EXPECT_EQ(shell("printf 'caf\\303\\251'").text(), "caf\u00e9");
  EXPECT_EQ(shell("printf 'bad \\377 byte'").text(), "");
}

TEST(SpawnDetached, StartsInANewSessionOnDevNullAndLeavesNoZombie) {
  test::ScratchHome home;
  auto report = home.path() / "report";
  // "sh" fills $0, so "argument" is $1 and the report path $2. The script drops the stat line up
  // to the name's ')', which leaves state, parent, group and session as the next fields.
  spawnDetached("/bin/sh", {"-c",
                            "read -r stat < /proc/$$/stat; "
                            "echo \"$(readlink /proc/$$/fd/0) $(readlink /proc/$$/fd/1) $1 ${stat#*) }\" > \"$2\"",
                            "sh", "argument", report.string()});
  // The intermediate child is reaped before spawnDetached returns; the program
  // itself belongs to init, not to us.
  errno = 0;
  // ECHILD means this process has no child left at all, neither running nor waiting to be reaped.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  auto content = awaitFile(report);
  ASSERT_TRUE(content);
  std::istringstream fields(*content);
  std::string in, out, argument, state;
  long parent = 0, group = 0, session = 0;
  fields >> in >> out >> argument >> state >> parent >> group >> session;
  EXPECT_EQ(in, "/dev/null");
  EXPECT_EQ(out, "/dev/null");
  EXPECT_EQ(argument, "argument");
  EXPECT_NE(parent, ::getpid());
  EXPECT_NE(session, ::getsid(0));
}

TEST(SpawnDetached, ThrowsWhenTheProgramCannotStart) {
  test::ScratchHome home;
  try {
    // The program is not our direct child, yet its failed start must still reach the caller as an
    // exception with the errno.
    spawnDetached((home.path() / "missing").string(), {});
    FAIL() << "no error";
  } catch (const SystemError& error) {
    EXPECT_EQ(error.err, ENOENT);
  }
}

}  // namespace
}  // namespace vesk
