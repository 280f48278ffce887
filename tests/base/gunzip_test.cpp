/*
 * Unpacks data made by the real gzip program into a file and checks the result, the content and
 * what is left on disk. The limit counts unpacked bytes, and a refused input must leave no file
 * behind. A target that already exists is an error and keeps its content.
 */
#include "base/gunzip.hpp"

#include <gtest/gtest.h>

#include "base/atomic_file.hpp"
#include "base/errors.hpp"
#include "base/process.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {

std::string gzip(const std::string& bytes) {
  ProcessOptions options;
  options.input = bytes;
  // Keeps messages from gzip out of the compressed bytes.
  options.mergeStderr = false;
  ProcessResult result = runProcess("/bin/gzip", {"-c"}, options);
  EXPECT_EQ(result.status, 0);
  return result.output;
}

TEST(Gunzip, ReadsWhatGzipAcceptsAndNothingElse) {
  const std::string hello = gzip("hello ");
  const std::string world = gzip("world");
  const std::string thousand = gzip(std::string(1000, 'x'));
  struct Case {
    std::string what;
    std::string data;
    std::uint64_t limit;
    GunzipResult result;
    std::string content;  // of the file, when done
  };
  // A thousand equal bytes pass a limit of 1000 and fail at 999. Gzip ends a member with a 4-byte
  // checksum and a 4-byte length, so dropping 4 bytes removes just the length, and that alone
  // makes the input notGzip. Members may follow one another and zero padding is accepted, but
  // other trailing bytes are not.
  const Case cases[] = {
      {"one member", hello, 100, GunzipResult::done, "hello "},
      {"two members in a row", hello + world, 100, GunzipResult::done, "hello world"},
      {"trailing zero bytes", hello + std::string(512, '\0'), 100, GunzipResult::done, "hello "},
      {"exactly the limit", thousand, 1000, GunzipResult::done, std::string(1000, 'x')},
      {"one byte past the limit", thousand, 999, GunzipResult::tooLarge, ""},
      {"trailing garbage", hello + "junk", 100, GunzipResult::notGzip, ""},
      {"cut short", thousand.substr(0, thousand.size() / 2), 10000, GunzipResult::notGzip, ""},
      {"without its trailer", thousand.substr(0, thousand.size() - 4), 10000, GunzipResult::notGzip, ""},
      {"plain text", "just some text", 100, GunzipResult::notGzip, ""},
      {"nothing at all", "", 100, GunzipResult::notGzip, ""},
  };
  test::ScratchHome home;
  int index = 0;
  for (const auto& c : cases) {
    // A new name for each case, because gunzipToFile throws when the target exists.
    std::filesystem::path to = home.path() / std::to_string(index++);
    EXPECT_EQ(gunzipToFile(c.data, to, c.limit), c.result) << c.what;
    if (c.result == GunzipResult::done) {
      EXPECT_EQ(readFile(to), c.content) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(to)) << c.what << ": a partial file stayed";
    }
  }
}

TEST(Gunzip, NeverWritesOverAFileThatIsThere) {
  test::ScratchHome home;
  std::filesystem::path to = home.path() / "there";
  writeFileAtomically(to, "mine");
  EXPECT_THROW(gunzipToFile(gzip("new"), to, 100), SystemError);
  EXPECT_EQ(readFile(to), "mine");
}

}  // namespace
}  // namespace vesk
