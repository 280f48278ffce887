/*
 * Looks up application names by desktop entry id in a forked child whose data folders point into a
 * scratch home. The child reports through its exit status which lookup went wrong, and the parent
 * turns that number into a test failure.
 */
#include "base/installed_applications.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/scratch_home.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;

TEST(InstalledApplications, AnEntryIsNamedByItsDisplayNameAndAMissingOneByNothing) {
  test::ScratchHome home;
  fs::path data = home.path() / "data";
  fs::create_directories(data / "applications");
  std::ofstream(data / "applications" / "org.example.Browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Example Browser.app\nExec=/bin/true %u\n";

  // In a child of its own, so that the library reads only these data folders.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (home.path() / "none").c_str(), 1);
    if (installedApplicationName("org.example.Browser.desktop") != "Example Browser.app") ::_exit(1);
    // The id needs its .desktop suffix: without it the lookup gives nothing, although the entry
    // exists.
    if (installedApplicationName("org.example.Browser")) ::_exit(2);
    if (installedApplicationName("org.example.Missing.desktop")) ::_exit(3);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status to read, so that is ruled out before WEXITSTATUS.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the name, 2: an id without .desktop, 3: no entry";
}

}  // namespace
}  // namespace vesk
