/*
 * Checks that Paths derives its locations by joining fixed names onto one home folder, without
 * touching the disk. Given no folder, it takes the home from the password database, whatever HOME
 * says.
 */
#include "foundation/paths.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/system.hpp"
#include "foundation/constants.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {

TEST(Paths, EveryLocationLiesUnderTheGivenHome) {
  Paths paths(std::filesystem::path("/tmp/h"));
  EXPECT_EQ(paths.home, "/tmp/h");
  EXPECT_EQ(paths.dest(), "/tmp/h/.local/share/chorvo-worker");
  EXPECT_EQ(paths.workerScript(), "/tmp/h/.local/share/chorvo-worker/scripts/worker.py");
  EXPECT_EQ(paths.nameFile(), "/tmp/h/.local/share/chorvo-worker/name");
  EXPECT_EQ(paths.appSupport(), "/tmp/h/Library/Application Support/Vesk");
  EXPECT_EQ(paths.stateFile(), "/tmp/h/Library/Application Support/Vesk/state.json");
  EXPECT_EQ(paths.log(), "/tmp/h/Library/Logs/chorvo-worker.log");
  EXPECT_EQ(paths.agents(), "/tmp/h/Library/LaunchAgents");
  EXPECT_EQ(paths.workerPlist(), "/tmp/h/Library/LaunchAgents/com.chorvo.worker.plist");
  EXPECT_EQ(paths.appPlist(), "/tmp/h/Library/LaunchAgents/ai.zyv.vesk-mac.plist");
}

TEST(Paths, MakingOneCreatesNothingOnDisk) {
  test::ScratchHome home;
  Paths paths(home.path());
  (void)paths.stateFile();
  (void)paths.workerPlist();
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

TEST(Paths, WithoutAHomeTheEnvironmentIsNotConsulted) {
  const char* saved = std::getenv("HOME");
  // The value is copied because the setenv below may invalidate the pointer from getenv. An unset
  // HOME stays nullopt, so it is unset again afterwards, not set to an empty string.
  std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  test::ScratchHome elsewhere;
  ::setenv("HOME", elsewhere.path().c_str(), 1);
  // Built while HOME points at the scratch folder. HOME is put back before the checks, so a
  // failing ASSERT, which returns early, can't leave the wrong home to later tests.
  Paths paths;
  if (before)
    ::setenv("HOME", before->c_str(), 1);
  else
    ::unsetenv("HOME");

  ASSERT_FALSE(passwordDatabaseHome().empty());
  EXPECT_EQ(paths.home, passwordDatabaseHome());
  EXPECT_NE(paths.home, elsewhere.path());
}

TEST(Paths, TheLoginAgentIsNamedAfterTheBundle) {
  EXPECT_STREQ(APP_LABEL, BUNDLE_ID);
  EXPECT_EQ(Paths(std::filesystem::path("/x")).appPlist().filename(), "ai.zyv.vesk-mac.plist");
}

}  // namespace
}  // namespace vesk
