/*
 * Checks three functions on Unicode text: decodeUTF8, which yields a code point with its length or
 * nothing, isCombiningMark and uppercasedUTF8. Broken bytes are among the inputs, to show that
 * decoding refuses them and uppercasing replaces them.
 */
#include "base/unicode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk {
namespace {

TEST(Unicode, DecodesOnlyWellFormedCodePoints) {
  struct Case {
    const char* name;
    std::string text;
    // An offset in bytes, not in characters.
    std::size_t at;
    std::optional<char32_t> value;
    // Bytes the code point takes up; not looked at when value is empty.
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"ASCII", "ab", 1, U'b', 1},
      {"two bytes", "x\u00e9", 1, U'\u00e9', 2},
      {"four bytes", "\U0001F600", 0, U'\U0001F600', 4},
      {"cut short", "\xe3\x80", 0, std::nullopt, 0},
      {"a lone continuation byte", "\x80x", 0, std::nullopt, 0},
      {"overlong", "\xc0\xaf", 0, std::nullopt, 0},
      {"a surrogate", "\xed\xa0\x80", 0, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    std::optional<DecodedCodePoint> decoded = decodeUTF8(c.text, c.at);
    // A mismatch ends the test here, because the checks below read through both optionals.
    ASSERT_EQ(decoded.has_value(), c.value.has_value()) << c.name;
    if (!decoded) continue;
    EXPECT_EQ(decoded->value, *c.value) << c.name;
    EXPECT_EQ(decoded->length, c.length) << c.name;
  }
}

TEST(Unicode, TellsCombiningMarks) {
  EXPECT_TRUE(isCombiningMark(U'\u0301'));   // combining acute accent (Mn)
  EXPECT_TRUE(isCombiningMark(U'\u0903'));   // Devanagari visarga (Mc)
  EXPECT_TRUE(isCombiningMark(U'\u20DD'));   // enclosing circle (Me)
  EXPECT_FALSE(isCombiningMark(U'e'));
  EXPECT_FALSE(isCombiningMark(U'\u200D'));  // the joiner is a format character
}

TEST(Unicode, UppercasesByTheFullMappingAndReplacesBrokenBytes) {
  // The full mapping turns one letter into two, so six letters become seven.
  EXPECT_EQ(uppercasedUTF8("stra\u00dfe"), "STRASSE");
  EXPECT_EQ(uppercasedUTF8("\u00e9t\u00e9"), "\u00c9T\u00c9");
  EXPECT_EQ(uppercasedUTF8("a\xff"), "A\uFFFD");
  EXPECT_EQ(uppercasedUTF8(""), "");
}

}  // namespace
}  // namespace vesk
