#include "core/update_swap.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/process.hpp"
#include "base/programs.hpp"
#include "base/subprocess.hpp"
#include "core/installer.hpp"
#include "core/update_policy.hpp"
#include "core/updater.hpp"
#include "platform/appkit/application.hpp"
#include "update_fixture.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;

class UpdateSwapTest : public test::UpdateFixture {
 protected:
  fs::path installed() const { return home() / "Applications/Vesk.app"; }
  fs::path staged() const { return home() / "Caches/staged/Vesk.app"; }

  // The marker in Contents/v tells the copies apart afterwards: "old" for the installed bundle,
  // the default "new" for the staged one.
  void makeBoth() {
    test::AppSpec old;
    old.marker = "old";
    makeApp(installed(), old);
    makeApp(staged());
  }

  std::vector<std::string> entries(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before a comparison. Hidden
    // names are listed too, which is how a forgotten hidden copy would show.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Waits in real time (the relaunch shell runs on its own) until a program
  // call that begins with `prefix` has been recorded.
  bool waitForCall(const std::string& prefix) const {
    // Ten seconds is only the limit for a call that never comes; the loop returns as soon as the
    // line is there. The log is read again on each pass because another process writes it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& line : programCalls()) {
        if (line.rfind(prefix, 0) == 0) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // gtest builds a new fixture object for each test, and this member with it. The relaunch tests
  // compare terminateCount with exact values, so a count from an earlier test must not carry over.
  appkit::testing_only::ScopedFreshApplication freshApplication;
};

TEST_F(UpdateSwapTest, TheStagedBundleTakesTheInstalledOnesPlace) {
  makeBoth();
  Updater::swap(staged(), installed());
  EXPECT_EQ(read(installed() / "Contents/v"), "new");
  EXPECT_EQ(entries(installed().parent_path()), std::vector<std::string>{"Vesk.app"});
  EXPECT_FALSE(fs::exists(staged()));
  // The hidden name contains the process ID. The swap runs in this process, so getpid() gives the
  // same name here.
  EXPECT_EQ(programCalls("ditto"), std::vector<std::string>{"ditto " + staged().string() + " " +
                                                            UpdateSwap::hiddenCopy(installed(), ::getpid()).string()});
}

TEST_F(UpdateSwapTest, AnEarlierHiddenCopyIsRemovedFirst) {
  makeBoth();
  const fs::path hidden = UpdateSwap::hiddenCopy(installed(), ::getpid());
  EXPECT_EQ(hidden, home() / "Applications" / (".Vesk-update-" + std::to_string(::getpid()) + ".app"));
  // ditto merges into a folder that already exists, so without the removal this file would end up
  // inside the installed bundle.
  write(hidden / "Contents/leftover", "from a failed copy");
  Updater::swap(staged(), installed());
  EXPECT_FALSE(fs::exists(installed() / "Contents/leftover"));
  EXPECT_FALSE(fs::exists(hidden));
}

TEST_F(UpdateSwapTest, AFailedCopyLeavesTheInstalledBundleUnchanged) {
  makeBoth();
  testing_only::ScopedProgram failingDitto(Program::ditto, std::string(VESK_TEST_BIN) + "/ditto-failing");
  try {
    Updater::swap(staged(), installed());
    FAIL() << "swapped";
  } catch (const InstallError& error) {
    // A failed copy arrives as InstallError with the program's own output, a failed exchange as
    // UpdateError with the system's reason.
    EXPECT_EQ(error.description(),
              "ditto-failing failed: ditto: " + UpdateSwap::hiddenCopy(installed(), ::getpid()).string() +
                  ": Permission denied\n");
  }
  EXPECT_EQ(read(installed() / "Contents/v"), "old");
  EXPECT_TRUE(fs::exists(staged()));
}

TEST_F(UpdateSwapTest, ASwapIntoNothingFailsAndRemovesTheHiddenCopy) {
  makeApp(staged());
  // The folder exists but holds no bundle: the copy succeeds and the exchange is the step that
  // fails. The empty folder afterwards shows that the hidden copy went too.
  fs::create_directories(installed().parent_path());
  try {
    Updater::swap(staged(), installed());
    FAIL() << "swapped";
  } catch (const UpdateError& error) {
    EXPECT_EQ(error.description(), "couldn't swap the app: No such file or directory");
  }
  EXPECT_TRUE(fs::is_empty(installed().parent_path()));
  EXPECT_TRUE(fs::exists(staged()));
}

TEST_F(UpdateSwapTest, ARefusedExchangeLeavesTheInstalledBundleAsItWas) {
  makeBoth();
  // An immutable bundle can't be renamed, not even by root.
  if (!test::setImmutable(installed(), true)) GTEST_SKIP() << "no immutable attribute here";
  std::string sentence;
  try {
    Updater::swap(staged(), installed());
  } catch (const UpdateError& error) {
    sentence = error.description();
  }
  // The sentence is kept and compared only after the attribute is cleared, since an immutable
  // bundle would also resist the removal of the scratch home. Had nothing been thrown, the
  // sentence would be empty and the comparison would fail.
  test::setImmutable(installed(), false);
  EXPECT_EQ(sentence, "couldn't swap the app: Operation not permitted");
  EXPECT_EQ(read(installed() / "Contents/v"), "old");
  EXPECT_EQ(entries(installed().parent_path()), std::vector<std::string>{"Vesk.app"});
  EXPECT_TRUE(fs::exists(staged()));
}

TEST_F(UpdateSwapTest, TheRelaunchScriptTakesEveryPathAsAnArgument) {
  // Quotes, a space and $(x) would be read as shell syntax if the path were pasted into the
  // script. As arguments they stay plain text: "sh" becomes $0, 4242 $1, the bundle $2 and the
  // open program $3.
  const fs::path app = "/Applications/My \"Vesk\" $(x).app";
  std::vector<std::string> args = UpdateSwap::relaunchArguments(4242, app, true);
  EXPECT_EQ(args,
            (std::vector<std::string>{
                "-c", "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$3\" -n \"$2\" --args --background",
                "sh", "4242", app.string(), programPath(Program::open)}));
  EXPECT_EQ(UpdateSwap::relaunchArguments(1, app, false)[1],
            "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$3\" -n \"$2\" --args --relaunched");
}

TEST_F(UpdateSwapTest, TheNewInstanceOpensOnlyOnceTheOldProcessHasEnded) {
  const fs::path app = home() / "Applications/My Vesk.app";
  // The old process: it records its end a moment after it starts.
  const std::string log = (home() / "programs.log").string();
  SubprocessOptions options;
  options.path = "/bin/sh";
  options.args = {"-c", "sleep 0.5; echo 'old process ended' >>\"$1\"", "sh", log};
  options.output = Stream::inherit;
  Subprocess old = Subprocess::start(options);

  UpdateSwap::startRelaunch(old.pid(), app, true);
  // wait() also collects the ended process. Until then it remains a zombie, for which kill -0
  // still succeeds, and the relaunch shell would go on polling.
  ASSERT_TRUE(old.wait());

  ASSERT_TRUE(waitForCall("open "));
  EXPECT_EQ(programCalls(),
            (std::vector<std::string>{"old process ended", "open -n " + app.string() + " --args --background"}));
}

TEST_F(UpdateSwapTest, RelaunchStartsTheShellThenEndsTheApplication) {
  testing_only::ScopedProgram recordingShell(Program::sh, std::string(VESK_TEST_BIN) + "/sh-recording");
  Updater::relaunch(installed(), false);
  EXPECT_EQ(appkit::Application::shared().terminateCount(), 1);
  // None of the arguments checked below begins with "--", so this line comes from the recording
  // itself; waiting for it keeps the test from reading a log that is still being written.
  ASSERT_TRUE(waitForCall("--"));  // the shell runs detached
  std::vector<std::string> calls = programCalls();
  ASSERT_GE(calls.size(), 6u);
  // The 6 is the number of strings relaunchArguments returns. Argument n stands at index n, so the
  // process ID ($1) is at 4 and the bundle ($2) at 5.
  EXPECT_EQ(calls[0], "sh 6");
  EXPECT_EQ(calls[4], std::to_string(::getpid()));
  EXPECT_EQ(calls[5], installed().string());
}

TEST_F(UpdateSwapTest, ARelaunchWhoseShellCantStartKeepsTheApplicationRunningAndSaysWhy) {
  const fs::path shell = home() / "no-shell";
  testing_only::ScopedProgram missingShell(Program::sh, shell.string());
  try {
    Updater::relaunch(installed(), true);
    ADD_FAILURE() << "a relaunch that cannot start passed for one";
  } catch (const UpdateError& error) {
    EXPECT_EQ(error.description(),
              "couldn't start Vesk again: couldn't run " + shell.string() + ": " + std::strerror(ENOENT));
  }
  // The shell has to start before the application is told to end; in the other order a failed
  // start would leave nothing running.
  EXPECT_EQ(appkit::Application::shared().terminateCount(), 0);
}

}  // namespace
}  // namespace vesk
