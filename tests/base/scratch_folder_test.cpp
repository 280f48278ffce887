/*
 * Checks that a locked scratch folder lasts as long as its value, and that a sweep deletes
 * leftovers without touching what merely looks like one. The fixture points TMPDIR at a "tmp"
 * folder inside a scratch home, so scratch folders land where the tests can list them. The sweep
 * test fills that folder with a leftover and several look-alikes, holds one lock itself and a
 * second in a forked child, and compares the names left after each sweep with an expected set.
 */
#include "base/scratch_folder.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>

#include "support/scratch_home.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;

// A scratch home whose "tmp" folder stands in for the system's temporary folder.
class ScratchFolderTest : public ::testing::Test {
 protected:
  ScratchFolderTest() {
    fs::create_directories(tmp());
    // The old value is copied before setenv, which may invalidate the pointer from getenv. If
    // TMPDIR was unset, old_ stays empty and the destructor unsets it again.
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", tmp().c_str(), 1);
  }
  ~ScratchFolderTest() override {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  fs::path tmp() const { return home.path() / "tmp"; }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(tmp())) found.insert(entry.path().filename());
    return found;
  }

  test::ScratchHome home;
  std::optional<std::string> old_;
};

TEST_F(ScratchFolderTest, ALockedFolderIsMadeAndGoesWithItsValue) {
  fs::path path;
  {
    ScratchFolder scratch("vesk-test-", ScratchFolder::Locked{});
    path = scratch.path();
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(path.parent_path(), tmp());
    EXPECT_TRUE(path.filename().string().starts_with("vesk-test-"));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(ScratchFolderTest, TheSweepTakesOnlyTheUnlockedFoldersOfThisUserWithThePrefix) {
  // What a killed process left: unlocked, with a folder inside that no one may change.
  fs::create_directories(tmp() / "vesk-test-left/x/ro");
  std::ofstream(tmp() / "vesk-test-left/x/ro/f") << "x";
  // The inner folder is changed first: once x has no permissions, an ordinary user can't reach
  // anything below it.
  fs::permissions(tmp() / "vesk-test-left/x/ro", fs::perms(0555));
  fs::permissions(tmp() / "vesk-test-left/x", fs::perms::none);
  fs::create_directories(tmp() / "other-prefix");
  fs::create_directories(home.path() / "elsewhere");
  fs::create_symlink(home.path() / "elsewhere", tmp() / "vesk-test-link");
  std::ofstream(tmp() / "vesk-test-file") << "x";
  // Giving a folder to another user takes root, so that case joins in only when the tests run as
  // root.
  bool rooted = ::geteuid() == 0;
  if (rooted) {
    fs::create_directories(tmp() / "vesk-test-someone-else");
    ASSERT_EQ(::chown((tmp() / "vesk-test-someone-else").c_str(), 12345, 12345), 0);
  }

  ScratchFolder mine("vesk-test-", ScratchFolder::Locked{});
  std::set<std::string> kept = {mine.path().filename(), "other-prefix", "vesk-test-link", "vesk-test-file"};
  if (rooted) kept.insert("vesk-test-someone-else");

  // Another process's lock holds as well as our own.
  int ready[2];
  // The child writes its folder's name after the constructor has returned, so the read below also
  // waits until the child holds its lock.
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ScratchFolder theirs("vesk-test-", ScratchFolder::Locked{});
    std::string name = theirs.path().filename();
    (void)!::write(ready[1], name.data(), name.size());
    ::close(ready[1]);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char buffer[128];
  ssize_t n = ::read(ready[0], buffer, sizeof buffer);
  ::close(ready[0]);
  ASSERT_GT(n, 0);
  kept.insert(std::string(buffer, static_cast<std::size_t>(n)));

  ScratchFolder::sweepStale("vesk-test-");
  EXPECT_EQ(names(), kept);
  EXPECT_TRUE(fs::exists(home.path() / "elsewhere")) << "the sweep followed a link";

  // Once that process is gone, so is its lock.
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // SIGKILL runs no destructor, so the child's folder is still on disk and only its lock has gone.
  // The next sweep has to take it, while the folder of "mine" stays.
  kept.erase(std::string(buffer, static_cast<std::size_t>(n)));
  ScratchFolder::sweepStale("vesk-test-");
  EXPECT_EQ(names(), kept);
}

}  // namespace
}  // namespace vesk
