/*
 * Checks how Vesk's bundle is moved into an Applications folder and the copy there is started. The
 * fixture puts a Trash folder in the scratch home, a shell that records its arguments and a
 * recorder of registrations in place, so that a move leaves traces the tests read back. The first
 * tests ask Mover for single decisions: whether to move, where to, which volume to detach. The
 * later ones run Mover::move and pin its order by making one step fail: trash the old bundle,
 * copy, register and log, then start the shell.
 */
#include "core/mover.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/errors.hpp"
#include "base/process.hpp"
#include "base/programs.hpp"
#include "core/installer.hpp"
#include "platform/appkit/application.hpp"
#include "platform/launchservices.hpp"
#include "update_fixture.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;

class MoverTest : public test::UpdateFixture {
 protected:
  MoverTest() {
    registrations_.emplace([this](const fs::path& url, bool update) { registered.push_back({url, update}); });
  }
  // Ends the recorder while registered, the list its function appends to, still exists.
  ~MoverTest() override { registrations_.reset(); }

  fs::path trash() const { return home() / "Trash"; }
  fs::path source() const { return home() / "Downloads/Vesk.app"; }
  fs::path target() const { return home() / "Applications/Vesk.app"; }

  // The arguments the recording shell was started with, one list per start. The
  // shell runs detached, so this waits (real time) until `expected` have arrived.
  std::vector<std::vector<std::string>> shellStarts(std::size_t expected = 1) const {
    // The steady clock keeps the deadline even when the wall clock is set. After ten seconds the
    // starts found so far are returned, so a shell that never ran fails the caller's comparison
    // instead of hanging the test. With expected 0 the first reading is returned without a wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::vector<std::string>> starts = recordedShellStarts();
    while (starts.size() < expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      starts = recordedShellStarts();
    }
    return starts;
  }

  // A start is a line beginning with "sh ", itself dropped, then one argument a line up to "--".
  // So "sh x", "-c", "exit", "--" give the one list {"-c", "exit"}.
  std::vector<std::vector<std::string>> recordedShellStarts() const {
    std::vector<std::vector<std::string>> starts;
    std::vector<std::string> lines = programCalls();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].rfind("sh ", 0) != 0) continue;
      std::vector<std::string> args;
      for (++i; i < lines.size() && lines[i] != "--"; ++i) args.push_back(lines[i]);
      // A start without its closing "--" may still be half written, so it is left out until a
      // later reading.
      if (i < lines.size()) starts.push_back(args);
    }
    return starts;
  }

  std::vector<fs::path> trashed;
  std::vector<std::pair<fs::path, bool>> registered;
  std::optional<LaunchServices::testing_only::ScopedRegistrationRecorder> registrations_;
  // The Trash of these tests is a folder of the scratch home.
  Mover::testing_only::ScopedTrash trashFolder{[this](const fs::path& path) {
    fs::create_directories(trash());
    // The name is kept, so a second Vesk.app would meet a folder that isn't empty and the rename
    // would throw: a test can trash one such bundle.
    fs::rename(path, trash() / path.filename());
    trashed.push_back(path);
  }};
  // The shell only records what it would have run.
  testing_only::ScopedProgram shell{Program::sh, std::string(VESK_TEST_BIN) + "/sh-recording"};
  appkit::testing_only::ScopedFreshApplication freshApplication;
};

TEST_F(MoverTest, WhereVeskMayStay) {
  // The folder that holds the bundle decides, wherever it lies: a trailing slash doesn't matter,
  // the case of "Applications" does, and a bundle directly under the root has to move.
  const std::pair<const char*, bool> cases[] = {
      {"/Users/x/Downloads/Vesk.app", true},
      {"/Applications/Vesk.app", false},
      {"/Applications/Vesk.app/", false},
      {"/private/var/folders/x/AppTranslocation/A/d/Vesk.app", true},
      {"/Users/x/Applications/Vesk.app", false},
      {"/Users/x/applications/Vesk.app", true},
      {"/Vesk.app", true},
  };
  for (const auto& [path, moves] : cases) EXPECT_EQ(Mover::needsMove(path), moves) << path;
  // An existing bundle on a writable volume in a folder named Applications stays.
  makeApp(target());
  EXPECT_FALSE(Mover::needsMove(target()));
}

TEST_F(MoverTest, TranslocationIsAPathTestAndLinuxNamesNoOriginal) {
  EXPECT_TRUE(Mover::isTranslocated("/private/var/folders/x/AppTranslocation/A/d/Vesk.app"));
  EXPECT_FALSE(Mover::isTranslocated("/Applications/Vesk.app"));
  EXPECT_EQ(Mover::original("/Users/x/Downloads/Vesk.app"), fs::path("/Users/x/Downloads/Vesk.app"));
  EXPECT_EQ(Mover::original("/private/var/folders/x/AppTranslocation/A/d/Vesk.app"),
            fs::path("/private/var/folders/x/AppTranslocation/A/d/Vesk.app"));
}

TEST_F(MoverTest, DestinationIsTheSystemsApplicationsWhenWritableElseTheHomes) {
  const fs::path system = home() / "system/Applications";
  fs::create_directories(system);
  EXPECT_EQ(Mover::destination(system, home()), system / "Vesk.app");

  // A system folder that doesn't exist is passed over, not created, while the home's Applications
  // folder is made on demand.
  EXPECT_EQ(Mover::destination(home() / "no-such-folder", home()), home() / "Applications/Vesk.app");
  EXPECT_TRUE(fs::is_directory(home() / "Applications"));

  // The flag keeps even root from adding files, which permission bits would not. Where it can't be
  // set, this part is left out. It has to be cleared again, or the scratch home couldn't be
  // deleted; hence EXPECT above the clearing, which goes on after a mismatch.
  if (test::setImmutable(system, true)) {
    EXPECT_EQ(Mover::destination(system, home() / "other"), home() / "other/Applications/Vesk.app");
    test::setImmutable(system, false);
  }
  // The real one: on Linux there is no /Applications, so the file manager's home.
  if (!fs::exists("/Applications")) {
    EXPECT_EQ(Mover::destination(), home() / "Applications/Vesk.app");
  }
}

TEST_F(MoverTest, OnlyAMountedReadOnlyImageIsDetached) {
  auto probe = [](bool readOnly, bool mountPoint) {
    return Mover::VolumeProbe{[readOnly](const fs::path&) { return readOnly; },
                              [mountPoint](const fs::path&) { return mountPoint; }};
  };
  EXPECT_EQ(Mover::volumeToDetach("/Volumes/Vesk/Vesk.app", probe(true, true)), "/Volumes/Vesk");
  // A writable disk is the person's own, and a folder inside a volume is no image.
  EXPECT_EQ(Mover::volumeToDetach("/Volumes/External/Vesk.app", probe(false, true)), "");
  EXPECT_EQ(Mover::volumeToDetach("/Volumes/Vesk/Apps/Vesk.app", probe(true, false)), "");
  // The probe says yes to both questions for this path and the next, so the path alone must rule
  // them out: one lies outside /Volumes, the other in a folder whose name merely begins that way.
  EXPECT_EQ(Mover::volumeToDetach("/Users/x/Downloads/Vesk.app", probe(true, true)), "");
  EXPECT_EQ(Mover::volumeToDetach("/VolumesX/Vesk/Vesk.app", probe(true, true)), "");
  EXPECT_EQ(Mover::volumeToDetach(source()), "");
}

TEST_F(MoverTest, TheScriptDetachesTheImageOnlyWhenThereIsOneThenOpensTheCopy) {
  // Quotes and $(x) in the name show that the path reaches the shell as an argument and is never
  // parsed as part of the script.
  const fs::path moved = home() / "Applications/My \"Vesk\" $(x).app";
  std::vector<std::string> args = Mover::relaunchArguments(4242, moved, "/Volumes/Vesk");
  // After the script, "sh" becomes $0, so $1 is the process to wait for, $2 the app, $3 the
  // volume, $4 hdiutil and $5 open. kill -0 sends nothing and just asks whether the process
  // exists. With an empty $3 the detach is skipped, and the semicolon lets open run either way.
  EXPECT_EQ(args, (std::vector<std::string>{
                      "-c",
                      "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; [ -n \"$3\" ] && \"$4\" detach \"$3\" "
                      "-quiet; exec \"$5\" -n \"$2\"",
                      "sh", "4242", moved.string(), "/Volumes/Vesk", programPath(Program::hdiutil),
                      programPath(Program::open)}));

  // Run for a process that has already gone, so it goes straight on.
  pid_t gone = 0;
  const char* argv[] = {"/bin/true", nullptr};
  ASSERT_EQ(::posix_spawn(&gone, "/bin/true", nullptr, nullptr, const_cast<char**>(argv), nullptr), 0);
  // The child has to be reaped here: as a zombie it would still answer kill -0, and the script's
  // loop would never end.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const fs::path mount = home() / "mount";
  fs::create_directories(mount);
  ASSERT_EQ(runProcess("/bin/sh", Mover::relaunchArguments(gone, moved, mount.string())).status, 0);
  ASSERT_EQ(runProcess("/bin/sh", Mover::relaunchArguments(gone, moved, "")).status, 0);
  // The first run gives the detach and an open, the second, with no volume, an open alone.
  EXPECT_EQ(programCalls(), (std::vector<std::string>{"hdiutil detach " + mount.string() + " -quiet",
                                                      "open -n " + moved.string(), "open -n " + moved.string()}));
}

TEST_F(MoverTest, AMoveCopiesClearsRegistersLogsAndStartsTheShell) {
  makeApp(source());
  test::AppSpec earlier;
  earlier.marker = "earlier";
  makeApp(target(), earlier);

  Mover::move(source(), target(), 4242);

  EXPECT_EQ(trashed, std::vector<fs::path>{target()});
  EXPECT_EQ(read(trash() / "Vesk.app/Contents/v"), "earlier");
  EXPECT_EQ(read(target() / "Contents/v"), "new");
  EXPECT_EQ(read(source() / "Contents/v"), "new");  // the copy that ran stays
  EXPECT_EQ(programCalls("ditto"), std::vector<std::string>{"ditto " + source().string() + " " + target().string()});
  EXPECT_EQ(programCalls("xattr"), std::vector<std::string>{"xattr -dr com.apple.quarantine " + target().string()});
  EXPECT_EQ(registered, (std::vector<std::pair<fs::path, bool>>{{target(), true}}));
  EXPECT_EQ(logLines(),
            std::vector<std::string>{"mover: Vesk moved to " + target().string() + " from " + source().string()});
  EXPECT_EQ(shellStarts(), std::vector<std::vector<std::string>>{Mover::relaunchArguments(4242, target(), "")});
}

// With source and destination the same, trashing the old bundle would remove the one being moved.
// The steps after the copy still happen.
TEST_F(MoverTest, ACopyThatAlreadyIsTheDestinationIsNotTrashed) {
  makeApp(target());
  Mover::move(target(), target(), 4242);
  EXPECT_TRUE(trashed.empty());
  EXPECT_EQ(read(target() / "Contents/v"), "new");
  EXPECT_TRUE(programCalls("ditto").empty());
  EXPECT_EQ(programCalls("xattr").size(), 1u);
  EXPECT_EQ(shellStarts().size(), 1u);
}

TEST_F(MoverTest, ATrashThatRefusesStopsTheMoveBeforeAnythingIsCopied) {
  makeApp(source());
  makeApp(target());
  // Takes over from the fixture's Trash until the end of this test. No recorded program call
  // afterwards means the Trash comes before ditto.
  Mover::testing_only::ScopedTrash refusing([](const fs::path&) { throw Error("couldn't move it to the Trash"); });
  EXPECT_THROW(Mover::move(source(), target(), 4242), Error);
  EXPECT_TRUE(programCalls().empty());
  EXPECT_TRUE(logLines().empty());
}

TEST_F(MoverTest, AFailedCopyThrowsDittosSentenceAndNothingIsStarted) {
  makeApp(source());
  makeApp(target());
  testing_only::ScopedProgram failingDitto(Program::ditto, std::string(VESK_TEST_BIN) + "/ditto-failing");
  try {
    Mover::move(source(), target(), 4242);
    FAIL() << "moved";
  } catch (const InstallError& error) {
    EXPECT_EQ(error.description(), "ditto-failing failed: ditto: " + target().string() + ": Permission denied\n");
  }
  // The earlier bundle is already in the Trash when ditto fails, but the failure comes before the
  // registration and the shell.
  EXPECT_EQ(trashed.size(), 1u);
  EXPECT_TRUE(shellStarts(0).empty());
  EXPECT_TRUE(registered.empty());
}

TEST_F(MoverTest, WithoutXattrTheMoveGoesOn) {
  makeApp(source());
  testing_only::ScopedProgram missingXattr(Program::xattr, (home() / "no-xattr").string());
  Mover::move(source(), target(), 4242);
  EXPECT_EQ(shellStarts().size(), 1u);
}

// Starting the shell is the last step, so its failure leaves the copy, the registration and the
// log line behind.
TEST_F(MoverTest, AShellThatCantStartIsThrownWithTheCopyInPlace) {
  makeApp(source());
  testing_only::ScopedProgram missingShell(Program::sh, (home() / "no-shell").string());
  EXPECT_THROW(Mover::move(source(), target(), 4242), SystemError);
  EXPECT_EQ(read(target() / "Contents/v"), "new");
  EXPECT_EQ(registered.size(), 1u);
  EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(MoverTest, OutsideABundleThereIsNothingToMove) {
  // The test executable lies in no Vesk.app.
  EXPECT_THROW(Mover::moveAndRelaunch(), Error);
  EXPECT_EQ(appkit::Application::shared().terminateCount(), 0);
  EXPECT_TRUE(programCalls().empty());
}

TEST_F(MoverTest, TheTrashIsTheFreedesktopOneOfTheHome) {
  // An empty function lifts the fixture's Trash folder, so that moveToTrash goes to the desktop's
  // own.
  Mover::testing_only::ScopedTrash realTrash({});
  const fs::path data = home() / "data";
  const fs::path doomed = home() / "Applications/Vesk.app";
  makeApp(doomed);
  // In a child of its own, so that the library reads this data folder afresh.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("HOME", home().c_str(), 1);
    // The child leaves through _exit on either path, so it never runs the fixture's teardown on
    // the home that the parent still uses. Status 2 reports an exception, 0 a finished move.
    try {
      Mover::moveToTrash(doomed);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(fs::exists(doomed));
  EXPECT_EQ(read(data / "Trash/files/Vesk.app/Contents/v"), "new");

  EXPECT_THROW(Mover::moveToTrash(home() / "nothing-here"), Error);
}

}  // namespace
}  // namespace vesk
