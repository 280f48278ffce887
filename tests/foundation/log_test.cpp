#include "foundation/log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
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

// Only a plain file takes lines. A pipe in its place would hold the writer until
// someone reads it; a link is not followed to whatever it names.
TEST_F(LogFile, AnythingButAPlainFileDropsTheLineWithoutBlocking) {
  namespace fs = std::filesystem;
  fs::create_directories(file.parent_path());
  fs::path elsewhere = home.path() / "elsewhere";
  writeFileAtomically(elsewhere, "theirs\n");
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
      {"a folder", [&] { fs::create_directory(file); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }},
      {"a link to another file", [&] { fs::create_symlink(elsewhere, file); }},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    fs::remove_all(file, ignored);
    c.make();
    fs::file_type before = fs::symlink_status(file).type();
    auto written = std::async(std::launch::async, [] { Log::write("dropped"); });
    bool returned = written.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    EXPECT_TRUE(returned) << c.what;
    if (!returned) {
      // A writer stuck on the pipe is let go, so that the test can end.
      int reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK);
      written.wait();
      ::close(reader);
    }
    EXPECT_EQ(fs::symlink_status(file).type(), before) << c.what;
  }
  EXPECT_EQ(readFile(elsewhere), "theirs\n");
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
