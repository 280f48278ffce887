/*
 * Runs the installer in a scratch home, with real archives made by tar and real child processes.
 * Code on its way in is first judged from tar's listing by codeRefusal(), then unpacked into a
 * scratch folder under TMPDIR, and at last swapped in, with the copy it replaces kept under a
 * .prev name. Tests of a refusal or a failure compare snapshots of the worker folder from before
 * and after, and expect the temporary folder to be empty again. Others kill or pause an install
 * between two file changes and look at what the next one makes of it. Those about permissions run
 * as an unprivileged user, because root isn't held back by them.
 */
#include "core/installer.hpp"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include "base/atomic_file.hpp"
#include "base/process.hpp"
#include "base/programs.hpp"
#include "base/remove_tree.hpp"
#include "core/child_process.hpp"
#include "core/code_listing.hpp"
#include "core/throwaway_user.hpp"
#include "core/uninstall.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of its statement, so the text is written out
// before the permissions change. Setting them last allows a mode without write permission and
// makes the result independent of the umask.
void write(const fs::path& path, const std::string& text,
           fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

void writeExecutable(const fs::path& path) { write(path, "#!/bin/sh\n", fs::perms::owner_all); }

// A missing file gives a text no test writes, so a comparison fails and shows it instead of
// throwing.
std::string read(const fs::path& path) { return readFile(path).value_or("<missing>"); }

const std::string UNEXPECTED = "the worker's code holds an unexpected file: ";

// Every entry under `folder` with the content of its files, to compare before and after.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // The map sorts by path, so two snapshots compare equal whatever order the folder is read in.
  // Permissions and times aren't recorded.
  std::map<std::string, std::string> entries;
  // A missing folder and an empty one give the same empty map.
  if (!fs::exists(folder)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).string();
    // The type check follows links: a link to a file is recorded with the content it leads to.
    // Whatever isn't a regular file reads as a folder.
    entries[name] = entry.is_regular_file() ? read(entry.path()) : "<folder>";
  }
  return entries;
}

// Points the system's temporary directory at a folder of the test's own, so the
// scratch folders the install makes can be seen, and puts the old value back after.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const fs::path& path) : path_(path) {
    fs::create_directories(path);
    // The value is copied before setenv() may invalidate the pointer. Unset and empty differ: old_
    // stays empty only when the variable was unset, and the destructor then unsets it again.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  // Puts back the variable only. The folder stays, which is why the test across file systems
  // removes its own.
  ~TemporaryDirectory() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  bool empty() const { return fs::is_empty(path_); }

 private:
  fs::path path_;
  std::optional<std::string> old_;
};

class InstallerTest : public ::testing::Test {
 protected:
  InstallerTest() : paths(home.path()), tmp(home.path() / "tmp") {}

  // A gzip-compressed tar archive of `names` inside the folder src, made by tar.
  std::string archive(const std::vector<std::string>& names, const std::vector<std::string>& options = {},
                      const std::string& folder = "src") {
    // Each call overwrites the same file, but the bytes are returned as a string, so a test can
    // hold several archives at once.
    fs::path out = home.path() / "bundle.tar.gz";
    std::vector<std::string> args = {"-czf", out.string()};
    args.insert(args.end(), options.begin(), options.end());
    // With -C, tar looks the names up inside the folder, so the entries read "scripts/..." and not
    // the path of the scratch home.
    args.insert(args.end(), {"-C", (home.path() / folder).string()});
    args.insert(args.end(), names.begin(), names.end());
    ProcessResult made = runProcess("/usr/bin/tar", args);
    // An ASSERT can't be used in a function that returns a value. If tar made no file, value()
    // throws on the next line.
    EXPECT_EQ(made.status, 0) << made.output;
    return readFile(out).value();
  }

  // The worker's code in src: a script that prints `version`, and one asset.
  std::string code(const std::string& version) {
    write(src() / "scripts/worker.py", "print(" + version + ")\n");
    write(src() / "assets/a.txt", version);
    return archive({"scripts", "assets"});
  }

  fs::path src() const { return home.path() / "src"; }
  fs::path dest(const std::string& name) const { return paths.dest() / name; }

  // The order matters: paths and tmp are built from home. Destruction runs the other way, so
  // TMPDIR is restored before the home goes.
  test::ScratchHome home;
  Paths paths;
  TemporaryDirectory tmp;
};

TEST_F(InstallerTest, RunReturnsBothStreamsInTheOrderWritten) {
  // The line on standard error stands between two on standard output. Read from two separate
  // pipes, their order would be lost.
  EXPECT_EQ(Installer::run("/bin/sh", {"-c", "echo out; echo err >&2; echo again"}), "out\nerr\nagain\n");
}

TEST_F(InstallerTest, RunChecksTheStatusUnlessToldNot) {
  std::vector<std::string> args = {"-c", "echo nope; exit 3"};
  EXPECT_EQ(Installer::run("/bin/sh", args, false), "nope\n");
  try {
    Installer::run("/bin/sh", args);
    FAIL() << "a failing program passed";
  } catch (const InstallError& error) {
    // The sentence names the program without its folder and keeps the output's final newline.
    EXPECT_EQ(error.description(), "sh failed: nope\n");
  }
}

TEST_F(InstallerTest, RunQuotesOnlyTheFirst300CharactersOfTheOutput) {
  // The accent takes two bytes in UTF-8, so the file holds 400 characters in 800 bytes. The
  // sentence keeps 300 characters, which are 600 bytes; a limit counted in bytes would stop after
  // 150 accents.
  std::string accent = "\u00e9";
  std::string many;
  for (int i = 0; i < 400; ++i) many += accent;
  write(home.path() / "many", many);
  try {
    // With sh -c, the first argument after the script becomes $0, so the path reaches cat without
    // being quoted into the script.
    Installer::run("/bin/sh", {"-c", "cat \"$0\"; exit 1", (home.path() / "many").string()});
    FAIL();
  } catch (const InstallError& error) {
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += accent;
    EXPECT_EQ(error.description(), "sh failed: " + expected);
  }
}

TEST_F(InstallerTest, RunCountsADeathBySignalAsAFailure) {
  // $$ is the shell's own process number. A process ended by a signal has no exit status, so this
  // must not be taken for a status of 0.
  EXPECT_THROW(Installer::run("/bin/sh", {"-c", "kill -9 $$"}), InstallError);
}

TEST_F(InstallerTest, RunGivesNoTextForOutputThatIsNotUTF8) {
  // The shell's printf turns \377 into the byte 0xFF, which doesn't occur in UTF-8. The whole
  // output is dropped, with the valid "a" before it, and the call still succeeds.
  EXPECT_EQ(Installer::run("/bin/sh", {"-c", "printf 'a\\377b'"}), "");
}

TEST_F(InstallerTest, RunOfAMissingProgramThrowsTheSystemsError) {
  // InstallError is for a program that ran and failed. One that can't be started gives the
  // system's own error, so the two can be told apart.
  try {
    Installer::run((home.path() / "no-such-program").string(), {});
    FAIL();
  } catch (const InstallError&) {
    FAIL() << "a launch failure is the system's error";
  } catch (const SystemError&) {
  }
}

TEST_F(InstallerTest, ToolPrefersTheApplicationsOwnCopy) {
  fs::path resources = home.path() / "Vesk.app/Contents/Resources";
  writeExecutable(resources / "bin/uv");
  writeExecutable(home.path() / ".local/bin/uv");
  EXPECT_EQ(Installer::tool("uv", paths, resources), (resources / "bin/uv").string());
  EXPECT_EQ(Installer::tool("uv", paths, std::nullopt), (home.path() / ".local/bin/uv").string());

  // Without its execute bit the application's copy is passed over and the search goes on to the
  // home's. This holds for root too, who needs at least one execute bit on a file.
  fs::permissions(resources / "bin/uv", fs::perms::owner_read);
  EXPECT_EQ(Installer::tool("uv", paths, resources), (home.path() / ".local/bin/uv").string());
}

TEST_F(InstallerTest, ToolSkipsFoldersAndFindsNothingWhenNothingIsThere) {
  fs::path resources = home.path() / "Resources";
  // A folder normally has execute bits as well, where they allow entering it, so a test for those
  // alone would take this one for a program.
  fs::create_directories(resources / "bin/vesk-no-such-tool");
  EXPECT_EQ(Installer::tool("vesk-no-such-tool", paths, resources), std::nullopt);
}

TEST_F(InstallerTest, WorkerPathPutsTheApplicationsToolsFirst) {
  std::string h = home.path().string();
  EXPECT_EQ(Installer::workerPath(paths, fs::path("/A/Resources")),
            "/A/Resources/bin:" + h + "/.local/bin:" + h +
                "/.claude/local:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
  // Without a resources folder the path starts right at the home's entry. An empty first entry
  // would matter, since a search path reads it as the current folder.
  EXPECT_TRUE(Installer::workerPath(paths, std::nullopt).starts_with(h + "/.local/bin:"));
}

TEST_F(InstallerTest, ClaudeIsFoundInTheHomesOwnPlaces) {
  // A copy installed for the whole machine is found whatever the scratch home holds, so the two
  // negative checks are made only when there is none.
  bool elsewhere = ::access("/opt/homebrew/bin/claude", X_OK) == 0 || ::access("/usr/local/bin/claude", X_OK) == 0;
  if (!elsewhere) {
    EXPECT_FALSE(Installer::claudeInstalled(paths));
  }
  // write() gives 0600 by default, so the file exists but can't be run until its permissions
  // change below.
  write(home.path() / ".claude/local/claude", "");
  if (!elsewhere) {
    EXPECT_FALSE(Installer::claudeInstalled(paths)) << "a file that isn't executable counts";
  }
  fs::permissions(home.path() / ".claude/local/claude", fs::perms::owner_all);
  EXPECT_TRUE(Installer::claudeInstalled(paths));
}

// One line of tar's verbose listing with C-quoted names, as the install reads it.
std::string listed(char type, const std::string& quotedName, const std::string& size = "0",
                   const std::string& link = "") {
  // The name and the link are taken as already quoted: a test writes \\n in its source to put the
  // two characters \n in the line. The mode, the owner and the time are the same for each entry.
  std::string line = std::string(1, type) + "rw-r--r-- 0/0 " + size + " 2026-01-02 03:04 \"" + quotedName + "\"";
  // tar shows a link's target after an arrow and a hard link's after "link to". The first letter
  // of the line tells which form to expect.
  if (type == 'l') line += " -> \"" + link + "\"";
  if (type == 'h') line += " link to \"" + link + "\"";
  return line + "\n";
}

TEST(CodeRefusal, AllowsOnlyEntriesUnderScriptsAndAssets) {
  struct Case {
    std::string listing;
    std::optional<std::string> refused;  // the entry quoted in the refusal
  };
  // A refusal names the first bad entry, here evil.txt and not other.txt, without a leading "./",
  // so "./../x" is quoted as "../x". Three dots are an ordinary name and pass. Quoting is undone
  // before a name is judged: \056 is a dot in octal, so "\056\056/x" is refused as "../x". A line
  // that can't be read as an entry, such as one with text after the closing quote, is refused
  // whole.
  const Case cases[] = {
      {listed('d', "./") + listed('-', "./scripts/worker.py") + listed('d', "./assets/"), std::nullopt},
      {listed('d', "scripts") + listed('d', "assets") + listed('d', "scripts/") + listed('-', "assets/a/b.txt") +
           "\n\n",
       std::nullopt},
      {listed('-', "scripts/..."), std::nullopt},
      {listed('-', "scripts/worker.py") + listed('-', "/etc/hosts"), "/etc/hosts"},
      {listed('-', "./../x"), "../x"},
      {listed('-', "scripts/../x"), "scripts/../x"},
      {listed('-', "assets/a/../../../etc/passwd"), "assets/a/../../../etc/passwd"},
      {listed('d', "assets/.."), "assets/.."},
      {listed('-', "scriptsX/a"), "scriptsX/a"},
      {listed('-', "script"), "script"},
      {listed('-', "./evil.txt"), "evil.txt"},
      {listed('-', "scripts/a") + listed('-', "evil.txt") + listed('-', "other.txt"), "evil.txt"},
      {listed('d', "."), "."},
      // Names are read back from their quoted form.
      {listed('-', "scripts/a \\\"b\\\" -> c\\n\\303\\251"), std::nullopt},
      {listed('-', "scripts/\\\"\\n/../x"), "scripts/\"\n/../x"},
      {listed('-', "\\056\\056/x"), "../x"},
      // A line that is no entry is refused as it stands.
      {"drwxr-xr-x 0/0 0 2026-01-02 03:04 scripts/\n", "drwxr-xr-x 0/0 0 2026-01-02 03:04 scripts/"},
      {"-rw-r--r-- 0/0 1 2026-01-02 03:04 \"scripts/a\" and more\n",
       "-rw-r--r-- 0/0 1 2026-01-02 03:04 \"scripts/a\" and more"},
      {"-rw-r--r-- 0/0 1 2026-01-02 03:04 \"scripts/a\\q\"\n", "-rw-r--r-- 0/0 1 2026-01-02 03:04 \"scripts/a\\q\""},
  };
  for (const auto& c : cases) {
    std::optional<std::string> expected;
    // No expected text means the listing is allowed, for which codeRefusal() returns an empty
    // optional.
    if (c.refused) expected = "the worker's code holds an unexpected file: " + *c.refused;
    EXPECT_EQ(Installer::codeRefusal(c.listing), expected) << c.listing;
  }
}

TEST(CodeRefusal, AllowsOnlyFilesFoldersAndLinksThatStayInside) {
  // Put before each case because the rules look back at earlier entries: a hard link to
  // scripts/worker.py is allowed only since this lists that file first.
  const std::string base = listed('d', "scripts/") + listed('-', "scripts/worker.py", "10") + listed('d', "assets/");
  // An entry's fate can depend on the others. A hard link needs a plain file listed before it.
  // Nothing may lie beneath a link, in whichever order the two come, as unpacking would write
  // through it. A name may come twice only when both are folders, and "assets//f" counts as
  // "assets/f" though it is quoted as written.
  struct Case {
    std::string what;
    std::string listing;
    std::optional<std::string> refused;
  };
  // A link's target is followed from the folder the link is in. From scripts/l, "../assets/a"
  // gives assets/a and passes; "../name" gives a file beside the two folders and is refused;
  // "sub/../../../x" goes down one and up three, which leads out. A hard link's target is read
  // from the archive's top instead.
  const Case cases[] = {
      {"a link to a sibling", listed('l', "scripts/l", "0", "worker.py"), std::nullopt},
      {"a link across to assets", listed('l', "scripts/l", "0", "../assets/a"), std::nullopt},
      {"a link to a folder", listed('l', "assets/s", "0", "../scripts"), std::nullopt},
      {"a link down through a link", listed('l', "scripts/l", "0", "../assets") + listed('l', "scripts/m", "0", "l/a"),
       std::nullopt},
      {"a hard link to a file", listed('h', "assets/w", "0", "scripts/worker.py"), std::nullopt},
      {"a hard link to a hard link",
       listed('h', "assets/w", "0", "./scripts/worker.py") + listed('h', "assets/v", "0", "assets/w"), std::nullopt},
      {"a link to an absolute path", listed('l', "scripts/l", "0", "/etc/passwd"), "scripts/l"},
      {"a link out of the code", listed('l', "scripts/l", "0", "../../x"), "scripts/l"},
      {"a link to the code's top", listed('l', "scripts/l", "0", ".."), "scripts/l"},
      {"a link to the worker folder's name file", listed('l', "scripts/l", "0", "../name"), "scripts/l"},
      {"a link climbing after going down", listed('l', "scripts/l", "0", "sub/../../../x"), "scripts/l"},
      {"an empty link", listed('l', "scripts/l", "0", ""), "scripts/l"},
      {"the top as a link", listed('l', "./", "0", "scripts"), ""},
      {"the top as a file", listed('-', ".", "1"), "."},
      {"a hard link out of the code", listed('h', "scripts/h", "0", "/etc/passwd"), "scripts/h"},
      {"a hard link to a file not listed before",
       listed('h', "scripts/h", "0", "assets/later") + listed('-', "assets/later"), "scripts/h"},
      {"a hard link to a link",
       listed('l', "scripts/a/l", "0", "../../assets/x") + listed('h', "scripts/h", "0", "scripts/a/l"), "scripts/h"},
      {"an entry beneath a link", listed('l', "scripts/d", "0", "../assets") + listed('-', "scripts/d/x"),
       "scripts/d/x"},
      {"an entry beneath a link listed after it",
       listed('-', "scripts/d/x") + listed('l', "scripts/d", "0", "../assets"), "scripts/d/x"},
      {"a file and then a link of the same name, copied by a hard link",
       listed('-', "scripts/a/b/c/file") + listed('l', "scripts/a/b/c/file", "0", "../../../../assets/x") +
           listed('h', "scripts/h", "0", "scripts/a/b/c/file"),
       "scripts/a/b/c/file"},
      {"a link and then a file of the same name",
       listed('l', "scripts/l", "0", "worker.py") + listed('-', "./scripts/l"), "scripts/l"},
      {"a folder and then a link of the same name",
       listed('d', "assets/d/") + listed('l', "assets/d", "0", "../scripts"), "assets/d"},
      {"a file listed twice", listed('-', "assets/f") + listed('-', "assets//f"), "assets//f"},
      {"a folder listed again", listed('d', "assets/d/") + listed('-', "assets/d/f") + listed('d', "./assets/d"),
       std::nullopt},
      {"a named pipe", listed('p', "assets/fifo"), "assets/fifo"},
      {"a character device", listed('c', "assets/zero", "1,5"), "assets/zero"},
      {"a block device", listed('b', "assets/disk", "8,0"), "assets/disk"},
      {"a contiguous file", listed('C', "assets/c", "1"), "assets/c"},
      {"a file whose size isn't a number", listed('-', "assets/f", "1,5"), "assets/f"},
  };
  for (const auto& c : cases) {
    std::optional<std::string> expected;
    if (c.refused) expected = "the worker's code holds an unexpected file: " + *c.refused;
    EXPECT_EQ(Installer::codeRefusal(base + c.listing), expected) << c.what;
  }
}

TEST(CodeRefusal, BoundsTheUnpackedSize) {
  const std::string tooLarge = "the worker's code unpacks to more than 256 MiB";
  // Two files of 128 MiB come to exactly the limit and pass, and one byte more is refused.
  const std::string mib128 = std::to_string(128 << 20);
  struct Case {
    std::string listing;
    std::optional<std::string> refusal;
  };
  // The two sizes of 18446744073709551615 would wrap round if added in 64 bits, and the longest
  // number doesn't fit in them at all; both must count as too large. In the last case evil comes
  // while the total is still small, so the entry is named and not the size. There mib128 + "0"
  // joins text, which makes the size ten times as large.
  const Case cases[] = {
      {listed('-', "assets/a", mib128) + listed('-', "assets/b", mib128), std::nullopt},
      {listed('-', "assets/a", mib128) + listed('-', "assets/b", mib128) + listed('-', "assets/c", "1"), tooLarge},
      {listed('-', "assets/a", std::to_string(1ull << 40)), tooLarge},
      {listed('-', "assets/a", "18446744073709551615") + listed('-', "assets/b", "18446744073709551615"), tooLarge},
      {listed('-', "assets/a", "99999999999999999999999"), tooLarge},
      // Hard links take no room of their own.
      {listed('-', "assets/a", mib128) + listed('h', "assets/b", "0", "assets/a") +
           listed('h', "assets/c", "0", "assets/a"),
       std::nullopt},
      {listed('-', "assets/a", mib128) + listed('-', "evil", "1") + listed('-', "assets/b", mib128 + "0"),
       "the worker's code holds an unexpected file: evil"},
  };
  for (const auto& c : cases) EXPECT_EQ(Installer::codeRefusal(c.listing), c.refusal) << c.listing;
}

TEST(CodeRefusal, RefusesNamesThatAreNotText) {
  // Both names and link targets have to be UTF-8. The bytes \300\257 are an overlong form of the
  // slash, which a lax decoder would read as "/". The valid pair \303\251, an accented letter,
  // passes.
  const std::string notText = "the worker's code holds a file name that isn't UTF-8 text";
  EXPECT_EQ(Installer::codeRefusal(listed('-', "scripts/\\377")), notText);
  EXPECT_EQ(Installer::codeRefusal(listed('-', "evil\\377")), notText) << "read before the name is judged";
  EXPECT_EQ(Installer::codeRefusal(listed('l', "scripts/l", "0", "\\300\\257")), notText);
  EXPECT_EQ(Installer::codeRefusal(listed('-', "scripts/\\303\\251")), std::nullopt);
}

TEST_F(InstallerTest, InstallsTheCodeAndKeepsOneGenerationBefore) {
  Installer::installCode(code("1"), paths);
  EXPECT_EQ(read(paths.workerScript()), "print(1)\n");
  EXPECT_EQ(read(dest("assets/a.txt")), "1");
  // The first install has nothing to move aside, so no .prev folder appears.
  EXPECT_FALSE(fs::exists(dest("scripts.prev")));

  Installer::installCode(code("2"), paths);
  EXPECT_EQ(read(dest("scripts.prev/worker.py")), "print(1)\n");
  Installer::installCode(code("3"), paths);
  // After the third install the second is the copy kept and the first is gone. Comparing the whole
  // folder also shows that no working name of the swap is left.
  EXPECT_EQ(snapshot(paths.dest()), (std::map<std::string, std::string>{
                                        {"scripts", "<folder>"},
                                        {"scripts/worker.py", "print(3)\n"},
                                        {"scripts.prev", "<folder>"},
                                        {"scripts.prev/worker.py", "print(2)\n"},
                                        {"assets", "<folder>"},
                                        {"assets/a.txt", "3"},
                                        {"assets.prev", "<folder>"},
                                        {"assets.prev/a.txt", "2"},
                                    }));
  EXPECT_TRUE(tmp.empty()) << "the scratch folder outlived the install";
}

TEST_F(InstallerTest, AcceptsEntriesWrittenWithALeadingDot) {
  write(src() / "scripts/worker.py", "print(1)\n");
  // Archiving "." makes tar write "./" and "./scripts/worker.py", the form in which a leading dot
  // has to be accepted.
  Installer::installCode(archive({"."}), paths);
  EXPECT_TRUE(fs::exists(paths.workerScript()));
}

TEST_F(InstallerTest, CodeWithoutAssetsLeavesTheInstalledAssetsAlone) {
  Installer::installCode(code("1"), paths);
  Installer::installCode(code("2"), paths);
  write(src() / "scripts/worker.py", "print(3)\n");
  // Only a folder that the bundle holds is swapped. The scripts move on to 3 with 2 before them,
  // while the assets stay at 2 with 1 before them.
  Installer::installCode(archive({"scripts"}), paths);
  EXPECT_EQ(read(paths.workerScript()), "print(3)\n");
  EXPECT_EQ(read(dest("scripts.prev/worker.py")), "print(2)\n");
  EXPECT_EQ(read(dest("assets/a.txt")), "2");
  EXPECT_EQ(read(dest("assets.prev/a.txt")), "1");
}

TEST_F(InstallerTest, AnOlderCopyWithoutACurrentOneStays) {
  // With no current assets there is nothing to move aside, so the older copy isn't replaced and
  // must not be cleared away either.
  write(dest("assets.prev/old.txt"), "old");
  Installer::installCode(code("1"), paths);
  EXPECT_EQ(read(dest("assets/a.txt")), "1");
  EXPECT_EQ(read(dest("assets.prev/old.txt")), "old");
}

TEST_F(InstallerTest, RefusedCodeLeavesTheWorkerFolderAsItWas) {
  Installer::installCode(code("1"), paths);
  // The name file puts something in the snapshot that isn't part of the code, so a refusal that
  // touched it would show.
  Installer::writeName("mac", paths);
  const auto before = snapshot(paths.dest());

  write(src() / "evil.txt", "y");
  write(src() / "other/worker.py", "print(0)\n");
  // tar stores the second name of a file it has already archived as a hard link, which gives the
  // case with a changed target a link to work on.
  fs::create_hard_link(src() / "scripts/worker.py", src() / "scripts/w");
  // Long enough that tar keeps the name in a PAX header of its own.
  const std::string longName = "scripts/" + std::string(120, 'n') + "/../../../x";

  // -P keeps a leading slash and ".." in the stored names, which tar would otherwise strip. The
  // transform's flags RSh confine it to hard-link targets: the entry is still called scripts/w,
  // while its target becomes /etc/passwd.
  struct Case {
    std::string what;
    std::string data;
    std::string sentence;
  };
  // tar warns of each of these on standard error; the entry is what is quoted.
  const Case cases[] = {
      {"a top-level file", archive({"scripts", "evil.txt"}), UNEXPECTED + "evil.txt"},
      {"an absolute entry", archive({"/etc/hosts"}, {"-P"}), UNEXPECTED + "/etc/hosts"},
      {"a .. entry after ./", archive({"evil.txt"}, {"--transform=s,^evil.txt$,./../x,"}), UNEXPECTED + "../x"},
      {"a .. entry", archive({"scripts/../evil.txt"}, {"-P"}), UNEXPECTED + "scripts/../evil.txt"},
      {"a PAX path with ..", archive({"evil.txt"}, {"--format=pax", "--transform=s,^evil.txt$," + longName + ","}),
       UNEXPECTED + longName},
      {"an absolute hard-link target",
       archive({"scripts/worker.py", "scripts/w"}, {"-P", "--transform=s,^scripts/worker.py$,/etc/passwd,RSh"}),
       UNEXPECTED + "scripts/w"},
      {"no worker script", archive({"assets"}), "the worker's code has no scripts/worker.py"},
      {"another folder's worker script", archive({"other"}), UNEXPECTED + "other/"},
  };
  // The worker folder isn't reset between cases. One snapshot serves for all of them because each
  // refusal must leave the folder exactly as it found it.
  for (const auto& c : cases) {
    try {
      Installer::installCode(c.data, paths);
      ADD_FAILURE() << c.what << " was installed";
    } catch (const InstallError& error) {
      EXPECT_EQ(error.description(), c.sentence) << c.what;
    }
    EXPECT_EQ(snapshot(paths.dest()), before) << c.what;
    EXPECT_TRUE(tmp.empty()) << c.what << ": the scratch folder outlived the install";
  }
  EXPECT_FALSE(fs::exists(home.path() / "evil.txt"));
}

TEST_F(InstallerTest, ATarFailureQuotesTarsOwnError) {
  Installer::installCode(code("1"), paths);
  const auto before = snapshot(paths.dest());
  // Many entries, so that their listing alone would fill the sentence.
  const fs::path many = home.path() / "many";
  for (int i = 0; i < 200; ++i) write(many / "scripts" / ("file-" + std::to_string(i) + ".py"), std::string(3000, 'x'));
  // The archive is read from tar's standard output, so its messages must not be mixed into the
  // bytes.
  ProcessOptions quiet;
  quiet.mergeStderr = false;
  // Left uncompressed so that it can be cut at a known place and then compressed whole. Each file
  // takes a header of 512 bytes and 3000 bytes padded to 3072, so 200 of them fill over 700000
  // bytes and a cut at 100000 leaves most out.
  const std::string tarball = runProcess("/usr/bin/tar", {"-cf", "-", "-C", many.string(), "scripts"}, quiet).output;
  auto gzip = [&quiet](const std::string& data) {
    ProcessOptions options = quiet;
    options.input = data;
    return runProcess("/bin/sh", {"-c", "gzip -c"}, options).output;
  };
  // Cut after compression, this gives damaged gzip data; the tarball cut before compression gives
  // valid gzip around a damaged archive.
  const std::string whole = gzip(tarball);
  struct Case {
    std::string what;
    std::string data;
    std::vector<std::string> errors;  // what tar's own message holds: one of these
  };
  const Case cases[] = {
      // Cut where tar notices it: at some cuts inside a file's data it takes the
      // archive for whole.
      {"a tar archive cut short", gzip(tarball.substr(0, 100000)), {"Unexpected EOF in archive"}},
      // Whichever notices first says so: tar at the archive's cut end, or gzip at
      // its own (then tar only that its child failed).
      {"gzip data cut short",
       whole.substr(0, whole.size() / 2),
       {"Unexpected EOF in archive", "unexpected end of file"}},
      {"data that isn't gzip", "just some text", {"not in gzip format"}},
      {"gzip that isn't tar", gzip(std::string(1024, 'x')), {"does not look like a tar archive"}},
      {"no data at all", "", {"tar: "}},
  };
  for (const auto& c : cases) {
    try {
      Installer::installCode(c.data, paths);
      ADD_FAILURE() << c.what << " was installed";
    } catch (const InstallError& error) {
      const std::string& text = error.description();
      EXPECT_TRUE(text.starts_with("tar failed: ")) << c.what << ": " << text;
      EXPECT_TRUE(std::any_of(c.errors.begin(), c.errors.end(),
                              [&](const std::string& error) { return text.find(error) != std::string::npos; }))
          << c.what << ": " << text;
      // The names with "file-" occur only in tar's listing. Finding one here would mean that the
      // listing was quoted and had used up the room for the error.
      EXPECT_EQ(text.find("file-"), std::string::npos) << c.what << " quotes the listing: " << text;
    }
    EXPECT_EQ(snapshot(paths.dest()), before) << c.what;
    EXPECT_TRUE(tmp.empty()) << c.what << ": the scratch folder outlived the install";
  }
}

TEST_F(InstallerTest, RefusesCodeWithAFileNameThatIsNotText) {
  write(src() / "scripts/worker.py", "print(0)\n");
  // Linux takes any byte but a slash and a zero in a file name, so this name can exist though it
  // isn't UTF-8.
  write(src() / "scripts/\xff", "x");
  try {
    Installer::installCode(archive({"scripts"}), paths);
    ADD_FAILURE() << "installed";
  } catch (const InstallError& error) {
    EXPECT_EQ(error.description(), "the worker's code holds a file name that isn't UTF-8 text");
  }
  // The refusal comes before the worker folder is made, so a first install that fails leaves no
  // empty one.
  EXPECT_FALSE(fs::exists(paths.dest()));
}

TEST_F(InstallerTest, TarIgnoresTheEnvironmentsOptions) {
  // Built before the variable is set, because archive() runs tar as well and would take the
  // options too.
  std::string data = code("1");
  // Each would change what tar lists or unpacks.
  for (const char* options :
       {"--exclude=scripts/worker.py", "--quoting-style=literal", "--strip-components=1", "--to-stdout"}) {
    ::setenv("TAR_OPTIONS", options, 1);
    EXPECT_NO_THROW(Installer::installCode(data, paths)) << options;
    ::unsetenv("TAR_OPTIONS");
    EXPECT_EQ(read(paths.workerScript()), "print(1)\n") << options;
  }
}

TEST_F(InstallerTest, InstallsAcrossFileSystems) {
  struct stat shm {
  }, here{};
  // A rename can't cross file systems, so the install has to get the code over in another way. The
  // test means something only when the scratch folder and the home are on different devices.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(home.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system for the scratch folder";
  }
  // The process number keeps two runs of the tests at the same time out of each other's folder.
  fs::path shmTmp = fs::path("/dev/shm") / ("vesk-install-test-" + std::to_string(::getpid()));
  {
    // The inner scope puts TMPDIR back before the folder is removed, so nothing later is pointed
    // at a folder that is gone.
    TemporaryDirectory onShm(shmTmp);
    Installer::installCode(code("1"), paths);
    Installer::installCode(code("2"), paths);
    EXPECT_TRUE(onShm.empty());
  }
  fs::remove_all(shmTmp);
  EXPECT_EQ(read(paths.workerScript()), "print(2)\n");
  EXPECT_EQ(read(dest("scripts.prev/worker.py")), "print(1)\n");
  EXPECT_EQ(read(dest("assets/a.txt")), "2");
}

// Marks a file immutable for its scope, where the file system and our privileges allow.
class Immutable {
 public:
  // The descriptor stays open for the object's life, as the destructor needs it to take the flag
  // off again. Where the file system has no such flags or the process lacks the right to set them,
  // set() stays false and the test skips.
  explicit Immutable(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    int flags = 0;
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    // The flags read before are kept and only one is added, since the call replaces the whole set.
    flags |= FS_IMMUTABLE_FL;
    set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  // The flag has to go whatever the test's outcome: an immutable folder can't be emptied or
  // removed, not even by root.
  ~Immutable() {
    int flags = 0;
    if (set_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  bool set() const { return set_; }

 private:
  int fd_;
  bool set_ = false;
};

TEST_F(InstallerTest, AFailedSwapPutsEveryGenerationBack) {
  Installer::installCode(code("1"), paths);
  Installer::installCode(code("2"), paths);
  const auto before = snapshot(paths.dest());
  std::string next = code("3");
  {
    Immutable pinned(dest("assets"));  // the assets can't move aside, after the scripts did
    if (!pinned.set()) GTEST_SKIP() << "can't make a folder immutable here";
    // The error is that of the refused rename. By then the scripts have been swapped, so matching
    // the snapshot below takes undoing that, the .prev copy included.
    EXPECT_THROW(Installer::installCode(next, paths), SystemError);
  }
  EXPECT_EQ(snapshot(paths.dest()), before);
  EXPECT_TRUE(tmp.empty());
}

// An unprivileged user whose home the install uses, with a temporary folder of its own.
struct UserHome {
  // Runs after user and paths are built. The folder is made by the test's own user and must be
  // handed over, or the install couldn't write in it.
  UserHome() {
    fs::create_directories(tmp());
    user.own(tmp());
  }
  fs::path tmp() const { return user.home() / "tmp"; }
  // Declared before paths, which is built from its home.
  test::ThrowawayUser user;
  Paths paths{user.home()};
};

// Hostile bundles: each a real archive that tar makes from a tree beside the
// worker's script and one asset.
struct Hostile {
  std::string what;
  std::function<void(const fs::path& src)> make;
  std::vector<std::string> tarOptions;
  std::string refusal;  // empty when the bundle installs
  // For one that installs: a file in the worker folder and what it reads.
  std::pair<std::string, std::string> installed = {"scripts/worker.py", "print(1)\n"};
  // Making a device node takes root, so that case is left out for other users.
  bool needsRoot = false;
};

// The target is stored as text and needn't exist. It is read from the link's own folder, not from
// the folder the test runs in.
void symlink(const std::string& target, const fs::path& link) {
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
}

void fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }

// tar stores the content under the first name it meets and later names of the same file as hard
// links to it. Folders are read in no fixed order, so --sort=name decides which is which. In "a
// hard link out" a.txt comes first and b.txt is the link, whose target the transform then
// rewrites.
std::vector<Hostile> hostileBundles() {
  return {
      {"a link out", [](const fs::path& src) { symlink("/etc", src / "scripts/etc"); }, {}, UNEXPECTED + "scripts/etc"},
      {"a link climbing out",
       [](const fs::path& src) { symlink("../../..", src / "assets/up"); },
       {},
       UNEXPECTED + "assets/up"},
      {"a link that stays inside",
       [](const fs::path& src) { symlink("../assets/a.txt", src / "scripts/a"); },
       {},
       "",
       {"scripts/a", "a"}},
      {"a hard link to a file",
       [](const fs::path& src) { fs::create_hard_link(src / "scripts/worker.py", src / "scripts/w"); },
       {},
       "",
       {"scripts/w", "print(1)\n"}},
      {"a hard link to a link",
       [](const fs::path& src) {
         // From scripts/sub the target leads to assets/a.txt, inside the code. In name order tar
         // meets scripts/h first, and from there the same text climbs one folder too far, so h is
         // the entry refused.
         symlink("../../assets/a.txt", src / "scripts/sub/l");
         fs::create_hard_link(src / "scripts/sub/l", src / "scripts/h");  // a second name of the link itself
       },
       {"--sort=name"},
       UNEXPECTED + "scripts/h"},
      {"a hard link out",
       [](const fs::path& src) { fs::create_hard_link(src / "assets/a.txt", src / "assets/b.txt"); },
       {"--sort=name", "--transform=s,^assets/a.txt$,../../etc/passwd,RSh"},
       UNEXPECTED + "assets/b.txt"},
      {"a file and then a link of the same name, copied by a hard link",
       [](const fs::path& src) {
         // tar leaves the link, and the hard link a copy of it one folder up, where
         // its target leads out of the worker folder.
         write(src / "scripts/a/b/c/file0", "plain");
         // The transform gives file0 and file1 the same name, file, and the sort puts the plain
         // file first. Four folders up from scripts/a/b/c is the code's top, so the link's target
         // alone would pass; the repeated name is what gets it refused.
         symlink("../../../../assets/x", src / "scripts/a/b/c/file1");
         ASSERT_EQ(::link((src / "scripts/a/b/c/file1").c_str(), (src / "scripts/h").c_str()), 0);
         write(src.parent_path() / "assets/x", "outside");
       },
       {"--sort=name", "--transform=s,^scripts/a/b/c/file[01]$,scripts/a/b/c/file,"},
       UNEXPECTED + "scripts/a/b/c/file"},
      {"an entry beneath a link",
       [](const fs::path& src) {
         // The transform renames assets/x to scripts/d/x, beneath this link. Its flags rSH leave
         // link targets as they are.
         symlink("../assets", src / "scripts/d");
         write(src / "assets/x", "x");
       },
       {"--transform=s,^assets/x$,scripts/d/x,rSH"},
       UNEXPECTED + "scripts/d/x"},
      {"a named pipe", [](const fs::path& src) { fifo(src / "assets/fifo"); }, {}, UNEXPECTED + "assets/fifo"},
      {"a device",
       [](const fs::path& src) { ASSERT_EQ(::mknod((src / "assets/zero").c_str(), S_IFCHR | 0666, makedev(1, 5)), 0); },
       {},
       UNEXPECTED + "assets/zero",
       {},
       true},
      {"a worker script that is a folder",
       [](const fs::path& src) {
         // The listing holds only allowed entries here, so it passes. The check for the worker
         // script must therefore ask for a file and not just for the name.
         fs::remove(src / "scripts/worker.py");
         write(src / "scripts/worker.py/x", "x");
       },
       {},
       "the worker's code has no scripts/worker.py"},
      {"a worker script that is a link",
       [](const fs::path& src) {
         // This link stays inside and leads to a real file, so the listing passes again. The
         // script has to be a file itself, not a link to one.
         fs::remove(src / "scripts/worker.py");
         symlink("../assets/a.txt", src / "scripts/worker.py");
       },
       {},
       "the worker's code has no scripts/worker.py"},
      {"a named pipe for the worker script",
       [](const fs::path& src) {
         // A pipe is already refused from the listing, so the sentence names the entry and doesn't
         // say that the script is missing.
         fs::remove(src / "scripts/worker.py");
         fifo(src / "scripts/worker.py");
       },
       {},
       UNEXPECTED + "scripts/worker.py"},
      {"a gibibyte of sparse file",
       [](const fs::path& src) {
         write(src / "assets/big", "");
         // Growing the file writes no data, and --sparse keeps the archive small too. The listing
         // still gives the full size of 1 GiB, four times the limit, so the refusal can come
         // before anything is unpacked.
         fs::resize_file(src / "assets/big", 1ull << 30);
       },
       {"--sparse"},
       "the worker's code unpacks to more than 256 MiB"},
  };
}

class HostileBundleTest : public InstallerTest {
 protected:
  // Each case gets a folder of its own, so nothing of one bundle gets into another. The script and
  // the asset are written before make() runs, because some cases remove them or link to them.
  std::string bundle(const Hostile& bundle, int index) {
    std::string folder = "case-" + std::to_string(index);
    fs::path tree = home.path() / folder;
    write(tree / "scripts/worker.py", "print(1)\n");
    write(tree / "assets/a.txt", "a");
    bundle.make(tree);
    return archive({"scripts", "assets"}, bundle.tarOptions, folder);
  }

  // Installs `data` into `into`, as `user` when given; what it threw, or nothing.
  static std::optional<std::string> attempt(const std::string& data, const Paths& into,
                                            const test::ThrowawayUser* user) {
    // The same work runs either in this process or as the user through failureAs(), and both give
    // the failure's sentence or nothing. In this process only Error is caught; another exception
    // fails the test.
    auto work = [&] { Installer::installCode(data, into); };
    if (user) return test::failureAs(*user, into.home / "tmp", work);
    try {
      work();
    } catch (const Error& error) {
      return error.description();
    }
    return std::nullopt;
  }

  void expectEachHandled(const Paths& into, const test::ThrowawayUser* user) {
    const std::string good = code("0");
    // A working copy goes in first, so that a refusal has something to leave unchanged.
    ASSERT_EQ(attempt(good, into, user), std::nullopt);
    int index = 0;
    for (const Hostile& c : hostileBundles()) {
      if (c.needsRoot && ::geteuid() != 0) continue;
      // Taken again for each case, because a bundle that installs, and the good code put back
      // after it, move the generations on.
      const auto before = snapshot(into.dest());
      std::string data = bundle(c, index++);
      std::optional<std::string> failure = attempt(data, into, user);
      if (c.refusal.empty()) {
        EXPECT_EQ(failure, std::nullopt) << c.what;
        // read() follows links, so for scripts/a this shows that the link still leads to the asset
        // once installed.
        EXPECT_EQ(read(into.dest() / c.installed.first), c.installed.second) << c.what;
        ASSERT_EQ(attempt(good, into, user), std::nullopt);
      } else {
        EXPECT_EQ(failure, c.refusal) << c.what;
        EXPECT_EQ(snapshot(into.dest()), before) << c.what;
      }
      EXPECT_TRUE(fs::is_empty(into.home / "tmp")) << c.what << ": the scratch folder outlived the install";
    }
  }
};

TEST_F(HostileBundleTest, EachIsRefusedOrInstalledSafely) { expectEachHandled(paths, nullptr); }

TEST_F(HostileBundleTest, EachIsRefusedOrInstalledSafelyForAnUnprivilegedUser) {
  if (!test::ThrowawayUser::available()) GTEST_SKIP() << "needs root to make a user";
  UserHome other;
  expectEachHandled(other.paths, &other.user);
}

TEST_F(InstallerTest, UnpacksWithOurOwnerAndWithoutSetIdBits) {
  write(src() / "scripts/worker.py", "print(1)\n");
  // The mode 06755 is set-user-ID and set-group-ID on top of 0755. When run by root, tar would by
  // default restore such bits and the owner 4321 recorded in the archive.
  fs::permissions(src() / "scripts/worker.py", fs::perms(06755));
  Installer::installCode(archive({"scripts"}, {"--owner=4321", "--group=4321"}), paths);
  struct stat installed {};
  // lstat() looks at the entry itself, so a link in the script's place would not be followed to
  // another file's owner.
  ASSERT_EQ(::lstat(paths.workerScript().c_str(), &installed), 0);
  EXPECT_EQ(installed.st_uid, ::geteuid());
  EXPECT_EQ(installed.st_gid, ::getegid());
  EXPECT_EQ(installed.st_mode & (S_ISUID | S_ISGID), 0u);
}

TEST_F(InstallerTest, ReadOnlyFoldersInstallAndLeaveNothingBehindForAnUnprivilegedUser) {
  if (!test::ThrowawayUser::available()) GTEST_SKIP() << "needs root to make a user";
  UserHome other;
  const test::ThrowawayUser& user = other.user;
  const Paths& into = other.paths;
  struct Case {
    std::string what;
    std::string folder;  // made read-only in the bundle
    fs::perms perms;
  };
  // Without write permission on a folder its owner can't remove what is in it, nor move it to
  // another parent, which has to change its "..". Both the swap and the clearing of old copies
  // meet this.
  const Case cases[] = {
      {"a read-only scripts folder", "scripts", fs::perms(0555)},
      {"a read-only folder inside", "scripts/lib", fs::perms(0555)},
      {"a folder without any permission", "assets/locked", fs::perms::none},
  };
  for (const auto& c : cases) {
    fs::path tree = home.path() / "ro";
    removeTree(tree);
    write(tree / "scripts/worker.py", "print(1)\n");
    write(tree / "scripts/lib/x.py", "x");
    write(tree / "assets/locked/a.txt", "a");
    // Changed last, once the files are in place. tar records the mode, so the folder unpacks with
    // the same permissions.
    fs::permissions(tree / c.folder, c.perms);
    std::string data = archive({"scripts", "assets"}, {}, "ro");
    // Three times, so that a replaced copy and the one before it are removed too.
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(test::failureAs(user, other.tmp(), [&] { Installer::installCode(data, into); }), std::nullopt)
          << c.what << ", round " << round;
    }
    EXPECT_EQ(read(into.workerScript()), "print(1)\n") << c.what;
    EXPECT_TRUE(fs::is_empty(other.tmp())) << c.what << ": the scratch folder outlived the install";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(into.dest())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    // Exactly the two folders and their older copies: a read-only copy that couldn't be removed
    // would show here under another name.
    EXPECT_EQ(names, (std::vector<std::string>{"assets", "assets.prev", "scripts", "scripts.prev"})) << c.what;
    removeTree(into.dest());
  }
}

TEST_F(InstallerTest, TheUninstallRemovesReadOnlyFoldersForAnUnprivilegedUser) {
  if (!test::ThrowawayUser::available()) GTEST_SKIP() << "needs root to make a user";
  UserHome other;
  const Paths& into = other.paths;
  // With launchctl pointed at a path that doesn't exist, the uninstall can't reach the real one,
  // and must get through without it. The optional lets the replacement end before the checks
  // below.
  std::optional<testing_only::ScopedProgram> launchctl(std::in_place, Program::launchctl, "/nonexistent/launchctl");
  // Both archives are made here and not in the lambda, which runs as the other user.
  const std::string first = code("1");
  const std::string second = code("2");
  std::optional<std::string> failure = test::failureAs(other.user, other.tmp(), [&] {
    Installer::installCode(first, into);
    Installer::installCode(second, into);
    // What the worker or a killed install may leave: folders the owner may not change.
    for (const char* folder : {"scripts/cache", ".assets.new-1/sub"}) {
      fs::create_directories(into.dest() / folder / "inner");
      // The file has to go in before the two folders lose their write permission.
      write(into.dest() / folder / "inner/f", "x");
      fs::permissions(into.dest() / folder / "inner", fs::perms(0555));
      fs::permissions(into.dest() / folder, fs::perms(0555));
    }
    Installer::uninstall(into, std::nullopt);
  });
  launchctl.reset();
  ASSERT_EQ(failure, std::nullopt);
  EXPECT_FALSE(fs::exists(into.dest())) << "the worker folder stayed";
}

// The scratch folders in the temporary folder.
std::vector<std::string> scratchFolders(const fs::path& tmp) {
  // Entries without this prefix are passed over. The folder must exist, or the iterator throws.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp)) {
    if (entry.path().filename().string().starts_with("vesk-bundle-")) names.push_back(entry.path().filename());
  }
  return names;
}

TEST_F(InstallerTest, AnInstallKilledAnywhereIsMadeWholeByTheNext) {
  Installer::installCode(code("1"), paths);
  Installer::installCode(code("2"), paths);
  const std::string third = code("3");
  const std::string fourth = code("4");
  // Takes in the processes a killed install leaves behind, so that reapAll() can wait for them.
  test::Subreaper reaper;
  int killed = 0;
  // Each round kills an install one file change later than the last. The loop ends when an install
  // finishes before its turn comes; 500 only keeps it from running on for ever.
  for (int nth = 1; nth < 500; ++nth) {
    std::optional<bool> wasKilled = test::killAtFileChange(nth, [&] { Installer::installCode(third, paths); });
    ASSERT_TRUE(wasKilled) << "can't trace a child here";
    if (!*wasKilled) break;
    ++killed;
    reaper.reapAll();  // a tar the install started may outlive it

    // The install that follows has to repair what the killed one left. It also gives the next
    // round a whole folder to start from.
    Installer::installCode(fourth, paths);
    std::vector<std::string> names;
    for (const auto& [name, content] : snapshot(paths.dest())) names.push_back(name);
    // In the map's order "assets.prev" comes before "assets/a.txt", because a dot sorts before a
    // slash. The content of the .prev files isn't compared, as it depends on how far the killed
    // install got.
    EXPECT_EQ(names, (std::vector<std::string>{"assets", "assets.prev", "assets.prev/a.txt", "assets/a.txt", "scripts",
                                               "scripts.prev", "scripts.prev/worker.py", "scripts/worker.py"}))
        << "killed at change " << nth;
    EXPECT_EQ(read(paths.workerScript()), "print(4)\n");
    EXPECT_EQ(read(dest("assets/a.txt")), "4");
    EXPECT_EQ(scratchFolders(home.path() / "tmp"), std::vector<std::string>{}) << "killed at change " << nth;
  }
  // If the first install ran to its end, the loop would stop at once with nothing checked; this
  // count catches that.
  EXPECT_GE(killed, 8) << "every rename of the swap is a place to be killed";
}

TEST_F(InstallerTest, TheNextInstallRemovesTheScratchFoldersOfKilledInstalls) {
  // Folders tar made read-only, as bundles may hold them, that a plain removal can't empty.
  write(src() / "scripts/worker.py", "print(1)\n");
  // A fair amount of data makes the unpacking last, so that a kill at a random moment has a good
  // chance to land in it.
  for (int i = 0; i < 50; ++i) write(src() / "assets/lib" / ("f" + std::to_string(i)), std::string(20000, 'x'));
  fs::permissions(src() / "assets/lib", fs::perms(0555));
  fs::permissions(src() / "scripts", fs::perms(0555));
  const std::string data = archive({"scripts", "assets"});
  // The archive has recorded the read-only modes by now. The folders are opened again because
  // code("5") writes into scripts below.
  fs::permissions(src() / "assets/lib", fs::perms::owner_all);
  fs::permissions(src() / "scripts", fs::perms::owner_all);

  auto started = std::chrono::steady_clock::now();
  // One undisturbed install is timed to give the range for the random kills, and leaves a working
  // copy for the later ones to replace.
  Installer::installCode(data, paths);
  auto once = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> moment(0, once.count());
  test::Subreaper reaper;
  int left = 0;
  for (int round = 0; round < 40; ++round) {
    pid_t pid = ::fork();
    // The child must not return into the test. It swallows exceptions and leaves through _exit(),
    // which skips the destructors and exit handlers it shares with the parent, so the scratch home
    // isn't removed twice.
    if (pid == 0) {
      try {
        Installer::installCode(data, paths);
      } catch (...) {
      }
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    reaper.reapAll();  // a tar the install started may outlive it
    // A folder that lasts through several rounds is counted each time. That is enough, as only a
    // sum above zero is asked for.
    left += fs::exists(home.path() / "tmp") ? static_cast<int>(scratchFolders(home.path() / "tmp").size()) : 0;
  }
  // The moments are random, so without this check the test could pass with no scratch folder ever
  // left to clear.
  EXPECT_GT(left, 0) << "no kill came while an install had its scratch folder";

  Installer::installCode(code("5"), paths);
  EXPECT_EQ(scratchFolders(home.path() / "tmp"), std::vector<std::string>{});
  EXPECT_EQ(read(paths.workerScript()), "print(5)\n");
}

TEST_F(InstallerTest, AnInstallLeavesTheScratchFolderOfOneStillRunning) {
  Installer::installCode(code("1"), paths);
  // Both archives are made beforehand, so that only the installs run while one is held.
  const std::string second = code("2");
  const std::string third = code("3");
  std::vector<std::string> during;
  std::vector<std::string> after;
  // Held as it moves its unpacked code into the worker folder.
  std::optional<std::string> failure = test::heldAtFirstRename([&] { Installer::installCode(second, paths); },
                                                               [&] {
                                                                 // The held install has unpacked but not yet swapped,
                                                                 // so its folder is the only one here. The other
                                                                 // install then runs from start to end and must tell
                                                                 // this folder from one that a killed install left.
                                                                 during = scratchFolders(home.path() / "tmp");
                                                                 Installer::installCode(third, paths);
                                                                 after = scratchFolders(home.path() / "tmp");
                                                               });
  // This text is the helper's sign that it couldn't trace a child. It is checked first, so that it
  // isn't reported as a failed install.
  ASSERT_NE(failure, std::optional<std::string>("not traced")) << "can't trace a child here";
  EXPECT_EQ(failure, std::nullopt);
  EXPECT_EQ(during.size(), 1u);
  EXPECT_EQ(after, during) << "the running install's scratch folder went";
  // The held install finishes last, so 2 ends up current and the 3 that went in meanwhile becomes
  // the older copy.
  EXPECT_EQ(read(paths.workerScript()), "print(2)\n") << "the install held ran to its end, after the other";
  EXPECT_EQ(read(dest("scripts.prev/worker.py")), "print(3)\n");
  EXPECT_TRUE(tmp.empty());
}

TEST_F(InstallerTest, WriteNameWritesOneLine) {
  Installer::writeName("mac studio", paths);
  EXPECT_EQ(read(paths.nameFile()), "mac studio\n");
  // The second name is shorter on purpose. Written over the first without cutting the file, it
  // would leave "studio" behind as a second line.
  Installer::writeName("mac", paths);
  EXPECT_EQ(read(paths.nameFile()), "mac\n");
}

}  // namespace
}  // namespace vesk
