#include "core/installer.hpp"

#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "platform/atomic_file.hpp"
#include "platform/process.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

void writeExecutable(const fs::path& path) { write(path, "#!/bin/sh\n", fs::perms::owner_all); }

std::string read(const fs::path& path) { return readFile(path).value_or("<missing>"); }

// Every entry under `folder` with the content of its files, to compare before and after.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  if (!fs::exists(folder)) return entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).string();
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
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", path.c_str(), 1);
  }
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
    fs::path out = home.path() / "bundle.tar.gz";
    std::vector<std::string> args = {"-czf", out.string()};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-C", (home.path() / folder).string()});
    args.insert(args.end(), names.begin(), names.end());
    ProcessResult made = runProcess("/usr/bin/tar", args);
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

  test::ScratchHome home;
  Paths paths;
  TemporaryDirectory tmp;
};

TEST_F(InstallerTest, RunReturnsBothStreamsInTheOrderWritten) {
  EXPECT_EQ(Installer::run("/bin/sh", {"-c", "echo out; echo err >&2; echo again"}), "out\nerr\nagain\n");
}

TEST_F(InstallerTest, RunChecksTheStatusUnlessToldNot) {
  std::vector<std::string> args = {"-c", "echo nope; exit 3"};
  EXPECT_EQ(Installer::run("/bin/sh", args, false), "nope\n");
  try {
    Installer::run("/bin/sh", args);
    FAIL() << "a failing program passed";
  } catch (const InstallError& error) {
    EXPECT_EQ(error.description(), "sh failed: nope\n");
  }
}

TEST_F(InstallerTest, RunQuotesOnlyTheFirst300CharactersOfTheOutput) {
  std::string accent = "\u00e9";
  std::string many;
  for (int i = 0; i < 400; ++i) many += accent;
  write(home.path() / "many", many);
  try {
    Installer::run("/bin/sh", {"-c", "cat \"$0\"; exit 1", (home.path() / "many").string()});
    FAIL();
  } catch (const InstallError& error) {
    std::string expected;
    for (int i = 0; i < 300; ++i) expected += accent;
    EXPECT_EQ(error.description(), "sh failed: " + expected);
  }
}

TEST_F(InstallerTest, RunCountsADeathBySignalAsAFailure) {
  EXPECT_THROW(Installer::run("/bin/sh", {"-c", "kill -9 $$"}), InstallError);
}

TEST_F(InstallerTest, RunGivesNoTextForOutputThatIsNotUTF8) {
  EXPECT_EQ(Installer::run("/bin/sh", {"-c", "printf 'a\\377b'"}), "");
}

TEST_F(InstallerTest, RunOfAMissingProgramThrowsTheSystemsError) {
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

  fs::permissions(resources / "bin/uv", fs::perms::owner_read);
  EXPECT_EQ(Installer::tool("uv", paths, resources), (home.path() / ".local/bin/uv").string());
}

TEST_F(InstallerTest, ToolSkipsFoldersAndFindsNothingWhenNothingIsThere) {
  fs::path resources = home.path() / "Resources";
  fs::create_directories(resources / "bin/vesk-no-such-tool");
  EXPECT_EQ(Installer::tool("vesk-no-such-tool", paths, resources), std::nullopt);
}

TEST_F(InstallerTest, WorkerPathPutsTheApplicationsToolsFirst) {
  std::string h = home.path().string();
  EXPECT_EQ(Installer::workerPath(paths, fs::path("/A/Resources")),
            "/A/Resources/bin:" + h + "/.local/bin:" + h +
                "/.claude/local:/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
  EXPECT_TRUE(Installer::workerPath(paths, std::nullopt).starts_with(h + "/.local/bin:"));
}

TEST_F(InstallerTest, ClaudeIsFoundInTheHomesOwnPlaces) {
  bool elsewhere = ::access("/opt/homebrew/bin/claude", X_OK) == 0 || ::access("/usr/local/bin/claude", X_OK) == 0;
  if (!elsewhere) {
    EXPECT_FALSE(Installer::claudeInstalled(paths));
  }
  write(home.path() / ".claude/local/claude", "");
  if (!elsewhere) {
    EXPECT_FALSE(Installer::claudeInstalled(paths)) << "a file that isn't executable counts";
  }
  fs::permissions(home.path() / ".claude/local/claude", fs::perms::owner_all);
  EXPECT_TRUE(Installer::claudeInstalled(paths));
}

TEST(RefusedEntry, AllowsOnlyScriptsAndAssets) {
  struct Case {
    std::string listing;
    std::optional<std::string> refused;
  };
  const Case cases[] = {
      {"./\n./scripts/worker.py\n./assets/\n", std::nullopt},
      {"scripts\nassets\nscripts/\nassets/a/b.txt\n\n\n", std::nullopt},
      {"scripts/...\n", std::nullopt},
      {"scripts/worker.py\n/etc/hosts\n", "/etc/hosts"},
      {"./../x\n", "../x"},
      {"scripts/../x\n", "scripts/../x"},
      {"assets/a/../../../etc/passwd\n", "assets/a/../../../etc/passwd"},
      {"assets/..\n", "assets/.."},
      {"scriptsX/a\n", "scriptsX/a"},
      {"script\n", "script"},
      {"./evil.txt\n", "evil.txt"},
      {"scripts/a\nevil.txt\nother.txt\n", "evil.txt"},
      {".\n", "."},
      {"tar: Removing leading `/' from member names\n/etc/hosts\n", "tar: Removing leading `/' from member names"},
  };
  for (const auto& c : cases) EXPECT_EQ(Installer::refusedEntry(c.listing), c.refused) << c.listing;
}

TEST_F(InstallerTest, InstallsTheCodeAndKeepsOneGenerationBefore) {
  Installer::installCode(code("1"), paths);
  EXPECT_EQ(read(paths.workerScript()), "print(1)\n");
  EXPECT_EQ(read(dest("assets/a.txt")), "1");
  EXPECT_FALSE(fs::exists(dest("scripts.prev")));

  Installer::installCode(code("2"), paths);
  EXPECT_EQ(read(dest("scripts.prev/worker.py")), "print(1)\n");
  Installer::installCode(code("3"), paths);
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
  Installer::installCode(archive({"."}), paths);
  EXPECT_TRUE(fs::exists(paths.workerScript()));
}

TEST_F(InstallerTest, CodeWithoutAssetsLeavesTheInstalledAssetsAlone) {
  Installer::installCode(code("1"), paths);
  Installer::installCode(code("2"), paths);
  write(src() / "scripts/worker.py", "print(3)\n");
  Installer::installCode(archive({"scripts"}), paths);
  EXPECT_EQ(read(paths.workerScript()), "print(3)\n");
  EXPECT_EQ(read(dest("scripts.prev/worker.py")), "print(2)\n");
  EXPECT_EQ(read(dest("assets/a.txt")), "2");
  EXPECT_EQ(read(dest("assets.prev/a.txt")), "1");
}

TEST_F(InstallerTest, AnOlderCopyWithoutACurrentOneStays) {
  write(dest("assets.prev/old.txt"), "old");
  Installer::installCode(code("1"), paths);
  EXPECT_EQ(read(dest("assets/a.txt")), "1");
  EXPECT_EQ(read(dest("assets.prev/old.txt")), "old");
}

TEST_F(InstallerTest, RefusedCodeLeavesTheWorkerFolderAsItWas) {
  Installer::installCode(code("1"), paths);
  Installer::writeName("mac", paths);
  const auto before = snapshot(paths.dest());

  write(src() / "evil.txt", "y");
  write(src() / "other/worker.py", "print(0)\n");
  write(home.path() / "outside.txt", "z");
  std::string gzipText = runProcess("/bin/sh", {"-c", "head -c 1024 /dev/zero | tr '\\0' x | gzip -c"}).output;

  struct Case {
    std::string what;
    std::string data;
    std::string sentence;  // the whole sentence, or its beginning when it ends in "…"
  };
  const Case cases[] = {
      {"a top-level file", archive({"scripts", "evil.txt"}), "the worker's code holds an unexpected file: evil.txt"},
      {"an absolute entry", archive({(home.path() / "outside.txt").string()}, {"-P"}),
       "the worker's code holds an unexpected file: …"},
      {"a .. entry", archive({"scripts/../evil.txt"}, {"-P"}), "the worker's code holds an unexpected file: …"},
      {"no worker script", archive({"assets"}), "the worker's code has no scripts/worker.py"},
      {"another folder's worker script", archive({"other"}), "the worker's code holds an unexpected file: other/"},
      {"data that isn't gzip", "just some text", "tar failed: …"},
      {"gzip that isn't tar", gzipText, "tar failed: …"},
      {"no data at all", "", "tar failed: …"},
  };
  for (const auto& c : cases) {
    try {
      Installer::installCode(c.data, paths);
      ADD_FAILURE() << c.what << " was installed";
    } catch (const InstallError& error) {
      std::string text = error.description();
      if (c.sentence.ends_with("…")) {
        std::string start = c.sentence.substr(0, c.sentence.size() - std::string("…").size());
        EXPECT_TRUE(text.starts_with(start) && text.size() > start.size()) << c.what << ": " << text;
      } else {
        EXPECT_EQ(text, c.sentence) << c.what;
      }
    }
    EXPECT_EQ(snapshot(paths.dest()), before) << c.what;
    EXPECT_TRUE(tmp.empty()) << c.what << ": the scratch folder outlived the install";
  }
  EXPECT_FALSE(fs::exists(home.path() / "evil.txt"));
}

TEST_F(InstallerTest, RefusesCodeWhoseListingIsNotText) {
  write(src() / "scripts/worker.py", "print(0)\n");
  write(src() / "scripts/\xff", "x");
  std::string data = archive({"scripts"});
  // GNU tar escapes such names in its listing unless told otherwise; tar elsewhere doesn't.
  ::setenv("TAR_OPTIONS", "--quoting-style=literal", 1);
  try {
    Installer::installCode(data, paths);
    ADD_FAILURE() << "installed";
  } catch (const InstallError& error) {
    EXPECT_EQ(error.description(), "the worker's code holds a file name that isn't UTF-8 text");
  }
  ::unsetenv("TAR_OPTIONS");
  EXPECT_FALSE(fs::exists(paths.dest()));
}

TEST_F(InstallerTest, InstallsAcrossFileSystems) {
  struct stat shm {}, here {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(home.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system for the scratch folder";
  }
  fs::path shmTmp = fs::path("/dev/shm") / ("vesk-install-test-" + std::to_string(::getpid()));
  {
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
  explicit Immutable(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    int flags = 0;
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags |= FS_IMMUTABLE_FL;
    set_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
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
    EXPECT_THROW(Installer::installCode(next, paths), SystemError);
  }
  EXPECT_EQ(snapshot(paths.dest()), before);
  EXPECT_TRUE(tmp.empty());
}

TEST_F(InstallerTest, WriteNameWritesOneLine) {
  Installer::writeName("mac studio", paths);
  EXPECT_EQ(read(paths.nameFile()), "mac studio\n");
  Installer::writeName("mac", paths);
  EXPECT_EQ(read(paths.nameFile()), "mac\n");
}

}  // namespace
}  // namespace vesk
