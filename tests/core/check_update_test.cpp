/*
 * Checks disk images for an update in two ways: inside this process through CLI::checkUpdate with
 * both streams captured, and by running the built binary with runProcess. A test lays an image
 * folder under the fixture's home, runs the check, then compares the exit code and the printed
 * text. Tests that also call scratchLeft look through tmp() afterwards, so work files left behind
 * by a good or a failing check are caught.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/process.hpp"
#include "core/cli.hpp"
#include "core/update_policy.hpp"
#include "update_fixture.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;

class CheckUpdateTest : public test::UpdateFixture {
 protected:
  struct Result {
    int code = -1;
    std::string out, err;
  };

  // gtest allows one capture per stream at a time, so both are ended before this returns and a
  // test can call it twice.
  Result checkUpdate(const fs::path& dmg) {
    Result result;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    result.code = CLI::checkUpdate(dmg);
    result.err = testing::internal::GetCapturedStderr();
    result.out = testing::internal::GetCapturedStdout();
    return result;
  }

  // rfind from position 0 can match only at the start: "vesk-check-1" counts, "old-vesk-check-1"
  // doesn't.
  bool scratchLeft() const {
    for (const auto& entry : fs::directory_iterator(tmp())) {
      std::string name = entry.path().filename().string();
      if (name.rfind("vesk-check-", 0) == 0 || name.rfind("vesk-update-", 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(CheckUpdateTest, AGoodImagePrintsItsVersionAndSource) {
  const fs::path dmg = makeImageFolder(home() / "Vesk.dmg");
  Result result = checkUpdate(dmg);
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, "{\"ok\":true,\"source\":\"new\",\"version\":\"2.300.0\"}\n");
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(scratchLeft());
}

TEST_F(CheckUpdateTest, AnyVersionPassesAndAMissingSourceIsEmpty) {
  test::AppSpec spec;
  spec.version = "1.0";
  spec.source = std::nullopt;
  const fs::path dmg = makeImageFolder(home() / "Vesk.dmg", spec);
  Result result = checkUpdate(dmg);
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, "{\"ok\":true,\"source\":\"\",\"version\":\"1.0\"}\n");
}

TEST_F(CheckUpdateTest, ARelativePathIsTakenAgainstTheCurrentFolder) {
  makeImageFolder(home() / "images/Vesk.dmg");
  const fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back before the expectation.
  fs::current_path(home() / "images");
  Result result = checkUpdate("Vesk.dmg");
  fs::current_path(before);
  EXPECT_EQ(result.code, 0) << result.err;
}

TEST_F(CheckUpdateTest, AFailingImagePrintsOnlyTheSentenceAndLeavesNothing) {
  test::AppSpec spec;
  // Meant to be above the running system's version, so that the refusal names both.
  spec.minimum = "99.0";
  Result result = checkUpdate(makeImageFolder(home() / "Vesk.dmg", spec));
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "vesk: it needs macOS 99.0, and this Mac has " + macOSVersion() + "\n");
  EXPECT_FALSE(scratchLeft());

  result = checkUpdate(makeImageFolder(home() / "Empty.dmg", std::nullopt));
  EXPECT_EQ(result.err, "vesk: the DMG holds no Vesk.app\n");
  EXPECT_FALSE(scratchLeft());
}

TEST_F(CheckUpdateTest, TheBuiltVeskTakesNoImageItCannotVerify) {
  // The release build knows no code signatures, so even a good image fails closed.
  const fs::path dmg = makeImageFolder(home() / "Vesk.dmg");
  ProcessOptions options;
  // TMPDIR points at tmp(), the folder scratchLeft searches at the end.
  options.environment = std::map<std::string, std::string>{
      {"TMPDIR", tmp().string()}, {"HOME", home().string()}, {"PATH", "/usr/bin:/bin"}};
  ProcessResult result = runProcess(VESK_BINARY, {"--check-update", dmg.string()}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "vesk: the DMG: not signed code\n");

  // A missing file is expected to give the same sentence as an unsigned one.
  result = runProcess(VESK_BINARY, {"--check-update", (home() / "missing.dmg").string()}, options);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "vesk: the DMG: not signed code\n");
  EXPECT_FALSE(scratchLeft());

  result = runProcess(VESK_BINARY, {"--check-update"}, options);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.output, "usage: Vesk --check-update PATH.dmg\n");
}

}  // namespace
}  // namespace vesk
