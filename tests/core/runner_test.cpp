/*
 * Checks the runner, which starts the worker through uv, hands it the token on standard input and
 * ends with its status. Give-ups run inside the test process, with a hook that notes the pauses
 * instead of sleeping. Everything that involves signals or a live worker runs in a forked
 * RunnerProcess, whose standard error comes back through a pipe. There a recording uv follows a
 * plan with one word for each run, such as "75 0", and leaves numbered files in a records folder.
 * The tests wait for those files, send signals, and then compare exit status, log and records.
 */
#include "core/runner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/atomic_file.hpp"
#include "base/fd.hpp"
#include "base/keychain_backend.hpp"
#include "core/child_process.hpp"
#include "core/installer.hpp"
#include "core/throwaway_user.hpp"
#include "foundation/keychain.hpp"
#include "foundation/state.hpp"
#include "support/scratch_home.hpp"
#include "testing/memory_keychain.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string SERVER = "https://vesk.example";
// Carries the real prefix, so that a search for the prefix in the worker's environment would find
// this token too.
const std::string TOKEN = std::string(WORKER_TOKEN_PREFIX) + "secret-worker-token";

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The messages of the runner's log lines, without their time stamps.
std::vector<std::string> messages(const std::string& log) {
  std::vector<std::string> out;
  for (const auto& line : lines(log)) {
    // The mark is 14 characters long with both its spaces, so the message starts at at + 14. Lines
    // without it are dropped.
    std::size_t at = line.find(" vesk-runner: ");
    if (at != std::string::npos) out.push_back(line.substr(at + 14));
  }
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The "-" after --token-file stands for standard input, so the token itself never shows in the
// argument list, which other processes can read.
TEST(RunnerCommand, HandsTheTokenOverOnStandardInput) {
  Paths paths(fs::path("/tmp/h"));
  auto command = Runner::command("/x/uv", paths, SERVER, "mac");
  EXPECT_EQ(command, (std::vector<std::string>{"/x/uv", "run", "--quiet", "--script",
                                               "/tmp/h/.local/share/chorvo-worker/scripts/worker.py", "--server",
                                               SERVER, "--name", "mac", "--token-file", "-", "--computer"}));
}

// HOME and PATH replace what the base holds, TERM passes through, and LANG is a default that gives
// way to the base's own, as the second call shows.
TEST(RunnerEnvironment, SetsTheWorkersOwnVariablesOverTheBase) {
  Paths paths(fs::path("/tmp/h"));
  auto env = Runner::environment(paths, {{"HOME", "/elsewhere"}, {"TERM", "xterm"}, {"PATH", "/evil"}});
  EXPECT_EQ(env, (std::map<std::string, std::string>{
                     {"HOME", "/tmp/h"},
                     {"TERM", "xterm"},
                     {"PATH", Installer::workerPath(paths)},
                     {"LANG", "en_US.UTF-8"},
                     {"CHORVO_WORKER_RUNNER", "1"},
                     {"XPC_SERVICE_NAME", "com.chorvo.worker"},
                 }));
  EXPECT_EQ(Runner::environment(paths, {{"LANG", "de_DE.UTF-8"}}).at("LANG"), "de_DE.UTF-8");
  for (const auto& [key, value] : env) EXPECT_FALSE(value.starts_with(WORKER_TOKEN_PREFIX)) << key;
}

TEST(RunnerLog, WritesOneTimeStampedLine) {
  ::testing::internal::CaptureStderr();
  Runner::log("hello");
  std::string line = ::testing::internal::GetCapturedStderr();
  // A stamp like "2000-01-01 00:00:00" has 19 characters; the mark (14), "hello" (5) and the
  // newline make the other 20.
  ASSERT_EQ(line.size(), 19u + 20u);
  EXPECT_EQ(line.substr(19), " vesk-runner: hello\n");
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(line[10], ' ');
  EXPECT_EQ(line[13], ':');
}

// A paired scratch home with the worker's code and the recording uv as ~/.local/bin/uv.
class RunnerTest : public ::testing::Test {
 protected:
  // Lays out everything a start needs except the token: the pairing, the worker's script, uv and
  // the folder it records into. The give-up tests then take one of these away.
  RunnerTest() : paths(home.path()) {
    State{SERVER, std::string("mac"), 1700000000.0, std::nullopt}.save(paths);
    write(paths.workerScript(), "print(1)\n");
    fs::create_directories(home.path() / ".local/bin");
    fs::create_symlink(VESK_TEST_BIN "/uv", home.path() / ".local/bin/uv");
    fs::create_directories(records());
  }
  // Kills the workers that left a pid file, counting from 1 to the first gap, so that one told to
  // wait doesn't outlive a failed test.
  ~RunnerTest() override {
    for (int run = 1; fs::exists(records() / ("pid." + std::to_string(run))); ++run) ::kill(workerPid(run), SIGKILL);
  }

  fs::path records() const { return home.path() / "uv-records"; }
  // A missing record reads as "<missing>", which shows up in a failed comparison instead of
  // passing for an empty file.
  std::string record(const std::string& name) const { return readFile(records() / name).value_or("<missing>"); }
  bool started(int run) const { return fs::exists(records() / ("started." + std::to_string(run))); }
  // Ask for it once started(run) holds: without the record std::stoi throws.
  pid_t workerPid(int run) const { return std::stoi(record("pid." + std::to_string(run))); }

  // Gives up in the test process itself: every give-up comes before the runner
  // touches a signal. Returns the exit status; the pauses asked for land in `pauses`.
  int giveUp() {
    // The pause is set on a copy, so hooks keeps what the test put there. Each call replaces log
    // but adds to pauses, so a test that gives up three times sees three entries unless it clears
    // them.
    Runner::Hooks given = hooks;
    given.pause = [this](int seconds) { pauses.push_back(seconds); };
    ::testing::internal::CaptureStderr();
    int status = Runner::main(paths, given);
    log = ::testing::internal::GetCapturedStderr();
    return status;
  }

  test::ScratchHome home;
  Paths paths;
  Runner::Hooks hooks;
  std::vector<int> pauses;
  std::string log;
};

// The runner as a process of its own: a fork of the test that runs Runner::main with
// the plan for the recording uv and the token handed in place of the Keychain's.
class RunnerProcess {
 public:
  RunnerProcess(const Paths& paths, const fs::path& records, const std::string& plan,
                std::function<void(Runner::Hooks&)> setup = nullptr, std::string token = TOKEN) {
    Pipe pipe = makePipe();
    pid_ = ::fork();
    // The child ends in _exit, so it never returns into the test framework or runs the fixture's
    // destructor.
    if (pid_ == 0) {
      ::dup2(pipe.write.get(), STDERR_FILENO);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::setenv("VESK_TEST_UV_DIR", records.c_str(), 1);
      ::setenv("VESK_TEST_UV_PLAN", plan.c_str(), 1);
      Runner::Hooks hooks;
      hooks.tokenSource = [token](const std::string&) { return token; };
      // Logs the pause instead of sleeping, which keeps the tests quick and lets them look for
      // "paused 10".
      hooks.pause = [](int seconds) { Runner::log("paused " + std::to_string(seconds)); };
      // Runs last, so a test can replace the hooks set above, and inside the child, so signal
      // dispositions and descriptors changed there don't reach the test process. Variables it
      // captures by reference are the child's copies.
      if (setup) setup(hooks);
      ::_exit(Runner::main(paths, hooks));
    }
    // While the parent held a write end of its own, the pipe would never report its end, even
    // after the runner was gone.
    pipe.write.reset();
    output_ = std::move(pipe.read);
    ::fcntl(output_.get(), F_SETFL, O_NONBLOCK);
  }
  ~RunnerProcess() {
    // A status of -1 means the process hasn't been reaped. After finish has reaped it, the number
    // may belong to another process and must not be killed.
    if (status_ < 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }

  // Waits (in real time, at most `limit`) until `done` holds, reading the log meanwhile.
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // Serves as the loop's pause of up to 5 ms and also empties the pipe: a runner that logs
      // into a full pipe would block and never reach the awaited state.
      drain(5);
    }
    return true;
  }

  // The runner's exit status (128 + a signal that killed it), or -1 when it runs on.
  int finish(std::chrono::milliseconds limit = 10s) {
    waitFor(
        [&] {
          int status = 0;
          if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
          // A runner killed by SIGTERM (15) gives 143, and so does one that exits with status 143.
          // Tests that care about the difference look at the log.
          status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
          return true;
        },
        limit);
    // Collects what was written before the exit. The count is bounded because a worker that still
    // holds the pipe would keep it from ending; 100 silent rounds of 10 ms make about a second.
    for (int i = 0; i < 100 && drain(10); ++i) {
    }
    return status_;
  }

  const std::string& log() const { return log_; }

 private:
  // Reads what is there; false at the end of the output.
  bool drain(int waitMs) {
    pollfd p{output_.get(), POLLIN, 0};
    // No data within the time isn't the end of the output, so the caller may go on.
    if (::poll(&p, 1, waitMs) <= 0) return true;
    char buffer[4096];
    ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
    if (n > 0) log_.append(buffer, static_cast<std::size_t>(n));
    // A read of 0 bytes is the end; EAGAIN means that the pipe is empty but still open.
    return n > 0 || (n < 0 && errno == EAGAIN);
  }

  pid_t pid_ = -1;
  Fd output_;
  int status_ = -1;
  std::string log_;
};

TEST_F(RunnerTest, GivesUpWithoutAPairing) {
  State::remove(paths);
  EXPECT_EQ(giveUp(), 1);
  EXPECT_EQ(messages(log), std::vector<std::string>{"this Mac isn't paired: open Vesk and Connect it"});
  EXPECT_EQ(pauses, std::vector<int>{30});

  // A saved state whose second field, the worker name, is empty counts as no pairing at all.
  State{SERVER, std::nullopt, std::nullopt, std::nullopt}.save(paths);
  pauses.clear();
  EXPECT_EQ(giveUp(), 1) << "a pairing without a worker name";
  EXPECT_EQ(messages(log), std::vector<std::string>{"this Mac isn't paired: open Vesk and Connect it"});
  EXPECT_EQ(pauses, std::vector<int>{30});
}

TEST_F(RunnerTest, GivesUpWithoutATokenInTheKeychain) {
  // hooks.tokenSource stays unset here, so the runner asks the Keychain, which is held in memory.
  auto keychain = testing_only::useMemoryKeychain();
  const std::string missing = "no token in the Keychain for " + SERVER + ": open Vesk and Connect this Mac again";
  EXPECT_EQ(giveUp(), 1);
  EXPECT_EQ(messages(log), std::vector<std::string>{missing});

  Keychain::save("", keychainAccount(SERVER));
  EXPECT_EQ(giveUp(), 1);
  EXPECT_EQ(messages(log), std::vector<std::string>{missing}) << "an empty token";

  // A Keychain that refuses has to be told apart from one that holds no token: the log gives its
  // error, not the advice to connect again.
  keychain.store().failWith(errSecInteractionNotAllowed);
  EXPECT_EQ(giveUp(), 1);
  ASSERT_EQ(messages(log).size(), 1u);
  EXPECT_TRUE(messages(log)[0].starts_with("Keychain: couldn't")) << log;
  EXPECT_EQ(pauses, (std::vector<int>{30, 30, 30}));
}

TEST_F(RunnerTest, GivesUpWithoutTheWorkersCodeOrUv) {
  hooks.tokenSource = [](const std::string&) { return TOKEN; };
  fs::remove(paths.workerScript());
  EXPECT_EQ(giveUp(), 1);
  EXPECT_EQ(messages(log), std::vector<std::string>{"the worker's code is missing at " + paths.dest().string() +
                                                    ": open Vesk and Connect this Mac again"});

  // The code is put back so that the missing uv is the one thing left to give up on.
  write(paths.workerScript(), "print(1)\n");
  fs::remove(home.path() / ".local/bin/uv");
  // The lookup goes beyond the scratch home, so an installed uv would be found and there would be
  // no give-up to see.
  if (Installer::tool("uv", paths)) GTEST_SKIP() << "this computer has a uv of its own";
  EXPECT_EQ(giveUp(), 1);
  EXPECT_EQ(messages(log), std::vector<std::string>{"no uv: this copy of Vesk is incomplete"});
  EXPECT_EQ(pauses, (std::vector<int>{30, 30}));
  EXPECT_EQ(log.find(TOKEN), std::string::npos);
}

TEST_F(RunnerTest, SaysTheCodeIsMissingWhereAKilledInstallLeftNoScripts) {
  hooks.tokenSource = [](const std::string&) { return TOKEN; };
  const fs::path src = home.path() / "src";
  write(src / "scripts/worker.py", "print(2)\n");
  write(src / "assets/a.txt", "2");
  const fs::path bundle = home.path() / "bundle.tar.gz";
  ASSERT_EQ(test::runProgram({"/usr/bin/tar", "-czf", bundle.string(), "-C", src.string(), "scripts", "assets"}).status,
            0);
  const std::string data = readFile(bundle).value();
  // A first whole install, so that the installs in the loop replace existing folders and pass
  // through the swap.
  Installer::installCode(data, paths);

  // Some kill between the swap's renames leaves the worker folder without scripts.
  bool seen = false;
  for (int nth = 1; nth < 100 && !seen; ++nth) {
    // The result is empty when the child couldn't be traced, true when it was killed at change
    // nth, and false when the install finished before reaching that many changes, which ends the
    // search.
    std::optional<bool> killed = test::killAtFileChange(nth, [&] { Installer::installCode(data, paths); });
    ASSERT_TRUE(killed) << "can't trace a child here";
    if (!*killed) break;
    if (fs::exists(paths.dest() / "scripts")) {
      Installer::installCode(data, paths);  // whole again, for the next kill
      continue;
    }
    seen = true;
    EXPECT_EQ(giveUp(), 1);
    EXPECT_EQ(messages(log), std::vector<std::string>{"the worker's code is missing at " + paths.dest().string() +
                                                      ": open Vesk and Connect this Mac again"})
        << "killed at change " << nth;
    EXPECT_EQ(pauses, std::vector<int>{30});
  }
  // Without this the test would pass even when no kill had produced the state it is about.
  EXPECT_TRUE(seen) << "no kill left the worker folder without scripts";
}

TEST_F(RunnerTest, RunsTheWorkerWithTheTokenOnStandardInputOnly) {
  RunnerProcess runner(paths, records(), "0");
  EXPECT_EQ(runner.finish(), 0);
  // The token arrives with a newline and nothing else around it.
  EXPECT_EQ(record("stdin.1"), TOKEN + "\n");
  EXPECT_EQ(lines(record("args.1")),
            (std::vector<std::string>{"run", "--quiet", "--script", paths.workerScript().string(), "--server", SERVER,
                                      "--name", "mac", "--token-file", "-", "--computer"}));
  EXPECT_EQ(record("cwd.1"), home.path().string() + "\n");
  auto env = lines(record("env.1"));
  EXPECT_TRUE(contains(env, "HOME=" + home.path().string()));
  EXPECT_TRUE(contains(env, "CHORVO_WORKER_RUNNER=1"));
  EXPECT_TRUE(contains(env, "XPC_SERVICE_NAME=com.chorvo.worker"));
  EXPECT_TRUE(contains(env, "PATH=" + Installer::workerPath(paths)));
  EXPECT_EQ(record("env.1").find(WORKER_TOKEN_PREFIX), std::string::npos);
  EXPECT_EQ(record("args.1").find(TOKEN), std::string::npos);
  EXPECT_EQ(runner.log().find(TOKEN), std::string::npos);
  EXPECT_TRUE(contains(messages(runner.log()), "the worker ended (status 0)")) << runner.log();
}

TEST_F(RunnerTest, EndsWithTheWorkersStatus) {
  RunnerProcess runner(paths, records(), "3");
  EXPECT_EQ(runner.finish(), 3);
  EXPECT_TRUE(contains(messages(runner.log()), "the worker ended (status 3)")) << runner.log();
  // Status 3 is final: no second worker is started for it.
  EXPECT_FALSE(started(2));
}

TEST_F(RunnerTest, ReadsTheTokenOfTheStatesServerFromTheKeychain) {
  // Set up before the fork, so the runner's process inherits this Keychain and the token in it.
  auto keychain = testing_only::useMemoryKeychain();
  Keychain::save("wt1.from-the-keychain", keychainAccount(SERVER));
  // Clearing the hook sends the runner to the Keychain instead of the constructor's fixed token.
  RunnerProcess runner(paths, records(), "0", [](Runner::Hooks& hooks) { hooks.tokenSource = nullptr; });
  EXPECT_EQ(runner.finish(), 0);
  EXPECT_EQ(record("stdin.1"), "wt1.from-the-keychain\n");
}

// Status 75 is how the worker asks to be started again. With "75 75 0" runs 1 and 2 each cause a
// restart and run 3 ends the runner, which makes three starts and two log lines about new code.
TEST_F(RunnerTest, StartsAWorkerThatUpdatedItselfAgainAtOnce) {
  RunnerProcess runner(paths, records(), "75 75 0");
  EXPECT_EQ(runner.finish(), 0);
  EXPECT_TRUE(started(3));
  EXPECT_FALSE(started(4));
  for (int run = 1; run <= 3; ++run) {
    EXPECT_EQ(record("stdin." + std::to_string(run)), TOKEN + "\n") << "a fresh pipe, the same token";
    EXPECT_EQ(record("args." + std::to_string(run)), record("args.1"));
  }
  auto said = messages(runner.log());
  EXPECT_EQ(std::count(said.begin(), said.end(), "the worker updated itself: starting the new code"), 2);
  EXPECT_FALSE(contains(said, "paused 10")) << "no pause before the new code";
}

TEST_F(RunnerTest, PassesTheStopSignalsOnAndEndsWithTheWorkersDeath) {
  for (int signal : {SIGTERM, SIGINT}) {
    // The second round needs empty records, or started(1) would already hold from the first and
    // the signal could come before the worker runs.
    fs::remove_all(records());
    fs::create_directories(records());
    RunnerProcess runner(paths, records(), "wait");
    ASSERT_TRUE(runner.waitFor([&] { return started(1); })) << runner.log();
    ::kill(runner.pid(), signal);
    EXPECT_EQ(runner.finish(), 128 + signal) << runner.log();
    // A runner that died of the signal itself would give the same status, so this line is what
    // shows that it waited for the worker.
    EXPECT_TRUE(contains(messages(runner.log()), "the worker ended (signal " + std::to_string(signal) + ")"));
    EXPECT_NE(::kill(workerPid(1), 0), 0) << "the worker lives on";
  }
}

// The worker catches the signal and exits with 0, and the runner must return that 0, not 143. The
// single "TERM" in the record shows that the signal was passed on once.
TEST_F(RunnerTest, AWorkerThatStopsCleanlyGivesItsOwnStatus) {
  RunnerProcess runner(paths, records(), "trap:0");
  ASSERT_TRUE(runner.waitFor([&] { return started(1); }));
  ::kill(runner.pid(), SIGTERM);
  EXPECT_EQ(runner.finish(), 0);
  EXPECT_EQ(record("signals"), "TERM\n");
}

// Here 75 answers a stop, so it must not lead to a restart. The 0 in the plan is there for a
// second run, which would leave its started file if it came.
TEST_F(RunnerTest, NoNewWorkerStartsAfterAStop) {
  RunnerProcess runner(paths, records(), "trap:75 0");
  ASSERT_TRUE(runner.waitFor([&] { return started(1); }));
  ::kill(runner.pid(), SIGTERM);
  EXPECT_EQ(runner.finish(), 75);
  EXPECT_FALSE(started(2));
  EXPECT_TRUE(contains(messages(runner.log()), "the worker ended (status 75)")) << runner.log();
}

TEST_F(RunnerTest, AStopWhileTheWorkerStartsStillReachesIt) {
  // The hook fires just before the worker is started, when there is no process yet to pass the
  // signal to. The stop has to be kept and take effect once there is one.
  RunnerProcess runner(paths, records(), "wait",
                       [](Runner::Hooks& hooks) { hooks.beforeStart = [] { ::kill(::getpid(), SIGTERM); }; });
  EXPECT_EQ(runner.finish(), 128 + SIGTERM) << runner.log();
  // The worker may die before it writes its first record, so its pid is checked just when there is
  // one.
  if (started(1)) {
    EXPECT_NE(::kill(workerPid(1), 0), 0);
  }
}

TEST_F(RunnerTest, AStopTakenByAnotherThreadWhileTheWorkerStartsStillReachesIt) {
  RunnerProcess runner(paths, records(), "wait", [](Runner::Hooks& hooks) {
    hooks.beforeStart = [] {
      // The new thread unblocks SIGTERM for itself, so raise runs the handler at once even if the
      // starting thread holds the signal blocked. The join makes sure that this is over before the
      // worker starts, so a runner that merely relied on a pending signal would lose the stop.
      std::thread([] {
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
        ::raise(SIGTERM);  // handled here and now, while no worker runs
      }).join();
    };
  });
  EXPECT_EQ(runner.finish(), 128 + SIGTERM) << runner.log();
}

TEST_F(RunnerTest, AStopWhileTheNewCodeStartsReachesTheNewWorker) {
  int passes = 0;
  RunnerProcess runner(paths, records(), "75 wait", [&passes](Runner::Hooks& hooks) {
    hooks.beforeStart = [&passes] {
      // The hook runs before each start, so its second pass falls between the end of the first
      // worker and the start of the second. The count goes up in the forked child; the test's own
      // passes stays 0.
      if (++passes == 2) ::kill(::getpid(), SIGTERM);  // after the first worker asked for new code
    };
  });
  EXPECT_EQ(runner.finish(), 128 + SIGTERM);
  EXPECT_FALSE(started(2) && ::kill(workerPid(2), 0) == 0) << "a worker runs after the stop";
}

TEST_F(RunnerTest, IgnoresHangUpsAndLeavesTheWorkerItsOwn) {
  RunnerProcess runner(paths, records(), "wait");
  ASSERT_TRUE(runner.waitFor([&] { return started(1); }));
  ::kill(runner.pid(), SIGHUP);  // delivered before the SIGTERM, the lower number first
  ::kill(runner.pid(), SIGTERM);
  // A hang-up that took effect would give 129 (128 + 1) instead of 143.
  EXPECT_EQ(runner.finish(), 128 + SIGTERM) << "the runner died of the hang-up or passed it on";
}

// An ignored signal stays ignored across exec, so the runner has to restore the defaults for its
// child. If it didn't, the hang-up would do nothing and finish would give -1 after its five
// seconds.
TEST_F(RunnerTest, TheWorkerStartsWithDefaultSignalDispositions) {
  RunnerProcess runner(paths, records(), "wait");
  ASSERT_TRUE(runner.waitFor([&] { return started(1); }));
  ::kill(workerPid(1), SIGHUP);
  EXPECT_EQ(runner.finish(5s), 128 + SIGHUP) << "the worker ignored SIGHUP like its runner";
}

TEST_F(RunnerTest, AWorkerThatNeverReadsItsTokenCannotKillTheRunner) {
  // At over a million bytes the write can't complete while nobody reads. When the worker exits,
  // the write hits a broken pipe, whose SIGPIPE would by default end the runner with 141 instead
  // of the worker's 4.
  std::string big = TOKEN + std::string(1 << 20, 'x');  // more than a pipe holds
  RunnerProcess runner(paths, records(), "noread:4", nullptr, big);
  EXPECT_EQ(runner.finish(), 4) << runner.log();
}

TEST_F(RunnerTest, TheWorkerGetsNoneOfTheRunnersOtherDescriptors) {
  const fs::path marker = home.path() / "left-open-by-the-parent";
  RunnerProcess runner(paths, records(), "0", [&](Runner::Hooks&) {
    // As a launching shell would leave one: open, and without close-on-exec.
    int fd = ::open(marker.c_str(), O_RDWR | O_CREAT, 0600);
    // dup2 never copies the close-on-exec flag, so descriptor 42 would pass into the worker unless
    // the runner closes or marks it.
    if (fd >= 0) ::dup2(fd, 42);
  });
  EXPECT_EQ(runner.finish(), 0) << runner.log();
  std::string fds = record("fds.1");
  // A missing record wouldn't contain the marker's path either, so its presence is checked first.
  EXPECT_NE(fds, "<missing>");
  EXPECT_EQ(fds.find(marker.string()), std::string::npos) << fds;
}

// With SIGCHLD ignored, which a program inherits across exec, the system discards the status of a
// child that ends and waitpid has nothing to report. The runner has to undo this before it starts
// the worker.
TEST_F(RunnerTest, AStartWithChildSignalsIgnoredStillLearnsHowTheWorkerEnded) {
  auto ignoreChildren = [](Runner::Hooks&) { ::signal(SIGCHLD, SIG_IGN); };
  {
    RunnerProcess runner(paths, records(), "wait", ignoreChildren);
    ASSERT_TRUE(runner.waitFor([&] { return started(1); }));
    ::kill(workerPid(1), SIGKILL);
    EXPECT_EQ(runner.finish(), 128 + SIGKILL) << runner.log();
    EXPECT_TRUE(contains(messages(runner.log()), "the worker ended (signal 9)")) << runner.log();
  }
  fs::remove_all(records());
  fs::create_directories(records());
  // Both statuses matter here: without the first, 75, there would be no restart, and without the
  // second the runner couldn't end with 3.
  RunnerProcess runner(paths, records(), "75 3", ignoreChildren);
  EXPECT_EQ(runner.finish(), 3) << runner.log();
  EXPECT_TRUE(started(2)) << "a worker that updated itself was not started again";
}

TEST_F(RunnerTest, GivesUpWhenTheWorkerCannotStart) {
  // The scratch uv is a link to the shared recording program, so it is removed first: writing
  // through the link would overwrite that program.
  fs::remove(home.path() / ".local/bin/uv");
  // The file exists and may be executed, so the lookup finds it. The start itself then fails, with
  // "No such file or directory" for the missing interpreter.
  write(home.path() / ".local/bin/uv", "#!/no/such/interpreter\n");
  fs::permissions(home.path() / ".local/bin/uv", fs::perms::owner_all);
  RunnerProcess runner(paths, records(), "0");
  EXPECT_EQ(runner.finish(), 1);
  auto said = messages(runner.log());
  EXPECT_TRUE(contains(said, "couldn't start the worker: No such file or directory")) << runner.log();
  EXPECT_TRUE(contains(said, "paused 10"));
}

}  // namespace
}  // namespace vesk
