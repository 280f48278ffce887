#include "foundation/log.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <regex>

#include "base/atomic_file.hpp"
#include "base/system.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override { logged_.emplace(file); }
  void TearDown() override { logged_.reset(); }
  std::string content() { return readFile(file).value_or("<missing>"); }

  test::ScratchHome home;
  std::filesystem::path file = home.path() / "Library" / "Logs" / "Vesk.log";
  std::optional<testing_only::ScopedLogFile> logged_;
};

const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";

TEST_F(LogFile, FirstWriteCreatesTheFileAndItsFolderWithOneLine) {
  ASSERT_FALSE(std::filesystem::exists(file.parent_path()));
  Log::write("updater: Vesk 2.3.0 is out");
  EXPECT_TRUE(std::regex_match(content(), std::regex(stamp + " updater: Vesk 2\\.3\\.0 is out\n"))) << content();
}

TEST_F(LogFile, LaterWritesAppendAndNeverTruncate) {
  std::filesystem::create_directories(file.parent_path());
  writeFileAtomically(file, "earlier line\n");
  Log::write("one");
  Log::write("two");
  EXPECT_TRUE(std::regex_match(content(), std::regex("earlier line\n" + stamp + " one\n" + stamp + " two\n")))
      << content();
}

TEST_F(LogFile, AMessageWithALineBreakSpansTwoLines) {
  Log::write("first\nsecond");
  EXPECT_TRUE(std::regex_match(content(), std::regex(stamp + " first\nsecond\n"))) << content();
}

TEST_F(LogFile, TheStampIsTheLocalTimeOfTheWrite) {
  std::time_t before = std::time(nullptr);
  Log::write("x");
  std::time_t after = std::time(nullptr);
  auto format = [](std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text);
  };
  std::string line = content();
  EXPECT_TRUE(line.rfind(format(before), 0) == 0 || line.rfind(format(after), 0) == 0) << line;
}

TEST_F(LogFile, AFailedWriteIsSwallowed) {
  // A regular file where the Logs folder should be: nothing can be created.
  writeFileAtomically(home.path() / "Library", "in the way");
  EXPECT_NO_THROW(Log::write("lost"));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(LogLocation, IsUnderTheFileManagersHomeNotAScratchPaths) {
  auto url = Log::url();
  EXPECT_EQ(url.filename(), "Vesk.log");
  EXPECT_EQ(url.parent_path().filename(), "Logs");
  EXPECT_EQ(url.parent_path().parent_path().filename(), "Library");
  EXPECT_TRUE(url.is_absolute());
}

}  // namespace
}  // namespace vesk
