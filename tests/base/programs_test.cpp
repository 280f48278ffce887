#include "base/programs.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/atomic_file.hpp"
#include "base/bundle.hpp"
#include "base/process.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

TEST(ProgramTable, NamesTheRealProgramsAndTheShippedStandIns) {
  EXPECT_EQ(programPath(Program::tar), "/usr/bin/tar");
  EXPECT_EQ(programPath(Program::hdiutil), "/usr/bin/hdiutil");
  EXPECT_EQ(programPath(Program::spctl), "/usr/sbin/spctl");
  EXPECT_EQ(programPath(Program::sh), "/bin/sh");
  EXPECT_EQ(programPath(Program::scutil), "/usr/sbin/scutil");
  // Not in a bundle: the stand-ins lie in libexec beside the executable.
  auto libexec = executablePath().parent_path() / "libexec";
  // The executable meant here is the running test program, so libexec is looked for beside that.
  EXPECT_EQ(programPath(Program::ditto), (libexec / "ditto").string());
  EXPECT_EQ(programPath(Program::xattr), (libexec / "xattr").string());
  EXPECT_EQ(programPath(Program::open), (libexec / "open").string());
  EXPECT_EQ(programPath(Program::launchctl), (libexec / "launchctl").string());
}

TEST(ProgramTable, TestsCanPointOneEntryElsewhereForAScope) {
  {
    testing_only::ScopedProgram recording(Program::launchctl, "/tmp/recording-launchctl");
    EXPECT_EQ(programPath(Program::launchctl), "/tmp/recording-launchctl");
    EXPECT_EQ(programPath(Program::tar), "/usr/bin/tar");
    {
      // Overrides nest: when this one ends, the recording path returns, and the built-in path
      // comes back only after the outer one ends too.
      testing_only::ScopedProgram failing(Program::launchctl, "/tmp/failing-launchctl");
      EXPECT_EQ(programPath(Program::launchctl), "/tmp/failing-launchctl");
    }
    EXPECT_EQ(programPath(Program::launchctl), "/tmp/recording-launchctl");
  }
  EXPECT_EQ(programPath(Program::launchctl), (executablePath().parent_path() / "libexec" / "launchctl").string());
}

// The stand-ins as the build ships them beside the executable.
fs::path standIn(const std::string& name) { return fs::path(VESK_BINARY).parent_path() / "libexec" / name; }

// Finds the program through VESK_BINARY and not through programPath, so an override in the table
// has no effect here. A failed start throws; a non-zero exit merely comes back in the result.
ProcessResult runStandIn(const std::string& name, const std::vector<std::string>& args) {
  return runProcess(standIn(name).string(), args);
}

// Does not follow links, so for a link it gives the link's own permissions and not those of its
// target.
fs::perms modeOf(const fs::path& path) { return fs::symlink_status(path).permissions(); }

// Creates missing parent folders first, so tests can name deep paths directly.
void writeFile(const fs::path& path, const std::string& content, mode_t mode = 0644) {
  fs::create_directories(path.parent_path());
  writeFileAtomically(path, content, mode);
}

TEST(StandInPrograms, AreShippedExecutable) {
  for (const char* name : {"ditto", "xattr", "open", "launchctl"}) {
    EXPECT_EQ(::access(standIn(name).c_str(), X_OK), 0) << name;
  }
}

class Ditto : public ::testing::Test {
 protected:
  // The modes 0640 and 0755 differ from the usual 0644, so a copy that loses them shows. Both
  // links are relative and would still resolve inside a copied tree.
  void SetUp() override {
    writeFile(source / "a.txt", "alpha", 0640);
    writeFile(source / "bin" / "run", "#!/bin/sh\n", 0755);
    fs::create_directory_symlink("bin", source / "tools");
    fs::create_symlink("a.txt", source / "link");
    fs::create_directories(source / "empty");
  }
  test::ScratchHome home;
  // Built from home, which therefore has to be declared first.
  fs::path source = home.path() / "Source.app";
};

TEST_F(Ditto, CopiesAFolderKeepingModesAndLinksCreatingTheDestination) {
  auto target = home.path() / "deep" / "er" / "Target.app";
  auto result = runStandIn("ditto", {source.string(), target.string()});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(readFile(target / "a.txt"), "alpha");
  EXPECT_EQ(modeOf(target / "a.txt"), fs::perms(0640));
  EXPECT_EQ(modeOf(target / "bin" / "run"), fs::perms(0755));
  // Reading the target's content would succeed for a plain copy too, so the link itself is
  // checked.
  ASSERT_TRUE(fs::is_symlink(target / "link"));
  EXPECT_EQ(fs::read_symlink(target / "link"), "a.txt");
  ASSERT_TRUE(fs::is_symlink(target / "tools"));
  EXPECT_EQ(fs::read_symlink(target / "tools"), "bin");
  // An empty folder holds no file whose copying would create it along the way.
  EXPECT_TRUE(fs::is_directory(target / "empty"));
  // The contents of the source land directly in the target, not in a folder of the source's name
  // inside it.
  EXPECT_FALSE(fs::exists(target / "Source.app"));
}

TEST_F(Ditto, MergesIntoAnExistingDestination) {
  auto target = home.path() / "Target.app";
  writeFile(target / "a.txt", "old");
  // Exists in the destination alone, so it survives a merge but not a replacement of the whole
  // folder.
  writeFile(target / "kept", "kept");
  ASSERT_EQ(runStandIn("ditto", {source.string(), target.string()}).status, 0);
  EXPECT_EQ(readFile(target / "a.txt"), "alpha");
  EXPECT_EQ(readFile(target / "kept"), "kept");
}

TEST_F(Ditto, CopiesASingleFileAndFailsForAMissingSource) {
  auto copy = home.path() / "out" / "copy.txt";
  // The folder "out" does not exist yet, so copying a single file must create parents too.
  ASSERT_EQ(runStandIn("ditto", {(source / "a.txt").string(), copy.string()}).status, 0);
  EXPECT_EQ(readFile(copy), "alpha");
  EXPECT_EQ(modeOf(copy), fs::perms(0640));

  auto missing = runStandIn("ditto", {(home.path() / "nothing").string(), (home.path() / "x").string()});
  EXPECT_NE(missing.status, 0);
  // The message can be looked for in the output because standard error is merged into it by
  // default.
  EXPECT_NE(missing.output.find("No such file"), std::string::npos);
  // A source without a destination is an error as well.
  EXPECT_NE(runStandIn("ditto", {source.string()}).status, 0);
}

TEST(StandInPrograms, XattrAcceptsItsArgumentsAndDoesNothing) {
  test::ScratchHome home;
  auto result = runStandIn("xattr", {"-dr", "com.apple.quarantine", home.path().string()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
}

// Polls for about ten seconds and returns nothing if no complete line appears, so a failed start
// ends as a mismatch instead of a hang.
std::optional<std::string> awaitLine(const fs::path& file) {
  for (int i = 0; i < 1000; ++i) {
    if (auto content = readFile(file); content && !content->empty() && content->back() == '\n') return content;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

TEST(StandInPrograms, OpenStartsTheBundlesExecutableWithTheArgumentsAfterArgs) {
  test::ScratchHome home;
  auto app = home.path() / "My App.app";
  auto report = home.path() / "report";
  // This script is all the bundle contains, so open has to find it without an Info.plist. It
  // reports its argument count, the arguments and where its standard input leads.
  writeFile(app / "Contents" / "MacOS" / "Vesk",
            "#!/bin/sh\necho \"$# [$*] $(readlink /proc/$$/fd/0)\" > '" + report.string() + "'\n", 0755);

  // The space in the bundle's name tests that the path stays whole. The count of 1 shows that
  // --args itself is not passed on.
  auto result = runStandIn("open", {"-n", app.string(), "--args", "--background"});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(awaitLine(report), "1 [--background] /dev/null\n");

  // Otherwise awaitLine would find the first run's report and return it at once.
  fs::remove(report);
  EXPECT_EQ(runStandIn("open", {"-n", app.string()}).status, 0);
  // A count of 0 also rules out a single empty argument being passed.
  EXPECT_EQ(awaitLine(report), "0 [] /dev/null\n");
}

TEST(StandInPrograms, OpenFailsWithoutAnApplication) {
  test::ScratchHome home;
  auto result = runStandIn("open", {"-n", (home.path() / "None.app").string()});
  EXPECT_NE(result.status, 0);
  // Here the path is absent altogether, whereas above it was given but led to nothing.
  EXPECT_NE(runStandIn("open", {"-n"}).status, 0);
}

}  // namespace
}  // namespace vesk
