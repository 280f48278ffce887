/*
 * Checks what the program learns from its system: the version, the home folders, the machine id
 * and the host name. Tables feed the parsers short texts with known results, while the home test
 * changes HOME step by step and compares the answers with the current user's password database
 * entry.
 */
#include "base/system.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "base/atomic_file.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {

TEST(OperatingSystemVersion, IsTheBuildTimeStandIn) {
  EXPECT_EQ(operatingSystemVersion(), parseOSVersion(VESK_MACOS_VERSION));
  EXPECT_GT(operatingSystemVersion().major, 0);
}

// A piece that is no number, or too large for its field, counts as 0 without shifting the others:
// "14.b.1" gives 14, 0, 1. Pieces after the third are dropped.
TEST(OperatingSystemVersion, ParsesDottedNumbersWithMissingPiecesAsZero) {
  struct Case {
    const char* text;
    OSVersion version;
  } cases[] = {
      {"14.0.0", {14, 0, 0}}, {"14.5", {14, 5, 0}}, {"15", {15, 0, 0}},     {"13.6.7.1", {13, 6, 7}},
      {"x.2.3", {0, 2, 3}},   {"", {0, 0, 0}},      {"14.b.1", {14, 0, 1}}, {"99999999999.1", {0, 1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseOSVersion(c.text), c.version) << c.text;
}

TEST(Homes, PasswordDatabaseHomeIgnoresHOMEButTheFileManagerFollowsIt) {
  const char* saved = std::getenv("HOME");
  // Copied at once, because the setenv calls below may invalidate the pointer from getenv.
  std::string previous = saved ? saved : "";
  struct passwd* entry = ::getpwuid(::getuid());
  ASSERT_TRUE(entry);

  ::setenv("HOME", "/tmp/elsewhere", 1);
  EXPECT_EQ(passwordDatabaseHome(), entry->pw_dir);
  EXPECT_EQ(fileManagerHome(), "/tmp/elsewhere");
  ::setenv("HOME", "relative", 1);
  // A relative HOME is treated like an unset one and falls back to the password database.
  EXPECT_EQ(fileManagerHome(), entry->pw_dir);
  ::unsetenv("HOME");
  EXPECT_EQ(fileManagerHome(), entry->pw_dir);

  {
    testing_only::ScopedFileManagerHome scratch("/tmp/scratch-home");
    EXPECT_EQ(fileManagerHome(), "/tmp/scratch-home");
  }
  EXPECT_EQ(fileManagerHome(), entry->pw_dir) << "the real home comes back";
  if (saved) ::setenv("HOME", previous.c_str(), 1);
}

TEST(PlatformUUID, IsTheMachineIdFilesFirstLineTrimmed) {
  test::ScratchHome home;
  auto file = home.path() / "machine-id";
  struct Case {
    const char* content;
    std::optional<std::string> id;
  } cases[] = {
      {"3d1219c7c4c5404aaa1f6d2a48adfda4\n", "3d1219c7c4c5404aaa1f6d2a48adfda4"},
      {"  abc  \nsecond\n", "abc"},
      {"", std::nullopt},
      {" \n\n", std::nullopt},
  };
  // Only the first line counts, so " \n\n" trims to nothing and yields no id, just like an empty
  // file.
  for (const auto& c : cases) {
    writeFileAtomically(file, c.content);
    EXPECT_EQ(platformUUID(file), c.id) << c.content;
  }
  EXPECT_FALSE(platformUUID(home.path() / "missing"));
}

TEST(ComputerName, IsTheProcessHostName) { EXPECT_EQ(computerName().value_or(""), processHostName()); }

}  // namespace
}  // namespace vesk
