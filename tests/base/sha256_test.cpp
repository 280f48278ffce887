/*
 * Checks the SHA-256 code against known digests, then uses the one-shot Sha256::hex as the
 * yardstick for the other ways in: text streamed in pieces and a file on disk.
 */
#include "base/sha256.hpp"

#include <gtest/gtest.h>

#include "base/atomic_file.hpp"
#include "base/errors.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {

struct Vector {
  std::string input;
  const char* digest;
};

// FIPS 180-2 appendix B and the usual extra vectors.
std::vector<Vector> publishedVectors() {
  // The lengths fill the 64-byte blocks differently: 0 and 3 bytes fit in one block with their
  // padding, 56 bytes push the padding into a second, and a million is exactly 15625 blocks, so
  // the padding gets one to itself.
  return {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

TEST(Sha256, MeetsThePublishedVectorsInLowerCaseHex) {
  for (const auto& vector : publishedVectors()) {
    EXPECT_EQ(Sha256::hex(vector.input), vector.digest) << vector.input.size() << " bytes";
  }
}

TEST(Sha256, StreamingInPiecesGivesTheSameDigestAndFinishStartsAfresh) {
  std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256 sha;
  // Eight pieces of 7 bytes, none of which fills a block alone.
  for (std::size_t i = 0; i < text.size(); i += 7) sha.update(std::string_view(text).substr(i, 7));
  EXPECT_EQ(Sha256::toHex(sha.finish()), Sha256::hex(text));

  // There is no reset in between: if finish() left any state behind, the first text would still
  // count here.
  sha.update("abc");
  EXPECT_EQ(Sha256::toHex(sha.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, HashesBinaryBytesIncludingNul) {
  // The length is given because the literal alone would end at the NUL.
  std::string bytes("a\0b", 3);
  EXPECT_NE(Sha256::hex(bytes), Sha256::hex("ab"));
  EXPECT_EQ(Sha256::hex(bytes).size(), 64u);
}

TEST(Sha256, HashesAFileAndThrowsForAMissingOne) {
  test::ScratchHome home;
  auto file = home.path() / "data";
  std::string content(200'000, 'a');
  writeFileAtomically(file, content);
  EXPECT_EQ(Sha256::hexOfFile(file), Sha256::hex(content));
  EXPECT_THROW(Sha256::hexOfFile(home.path() / "missing"), SystemError);
}

}  // namespace
}  // namespace vesk
