/*
 * Checks the UTF-8 helpers against proper text and broken bytes: trimming, decoding one code
 * point, telling combining marks, uppercasing and validating. Broken sequences are not taken for
 * characters. Depending on the helper they stay in place, give no value, turn into U+FFFD or make
 * the whole text invalid.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vesk {
namespace {

TEST(Utf8, TrimsOnlyWellFormedWhiteSpaceAndNewlines) {
  EXPECT_EQ(trimWhitespaceAndNewlines("\u00a0 x \u3000"), "x");
  // C2 is the first byte of the no-break space C2 A0. Alone it is no blank, so only the spaces
  // around it go.
  EXPECT_EQ(trimWhitespaceAndNewlines(" \xc2 "), "\xc2");
  // The first two bytes of the wide space E3 80 80, which must not be trimmed as if it were whole.
  EXPECT_EQ(trimWhitespaceAndNewlines("\xe3\x80"), "\xe3\x80");
  EXPECT_EQ(trimWhitespaceAndNewlines("\x80\x80\x80\x80\x80"), "\x80\x80\x80\x80\x80");
  EXPECT_EQ(trimWhitespaceAndNewlines("\xe0\x80\xa0x"), "\xe0\x80\xa0x");  // an overlong blank
  EXPECT_EQ(trimWhitespaceAndNewlines(" \n "), "");
}

TEST(Utf8, DecodesOnlyWellFormedCodePoints) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t at;
    std::optional<char32_t> value;
    std::size_t length;
  };
  // C0 AF would be a slash written in two bytes, ED A0 80 would be U+D800 and F4 90 80 80 would be
  // U+110000. The NUL case gives its length explicitly, because a plain literal would end the text
  // before that byte.
  const std::vector<Case> cases = {
      {"ASCII", "ab", 1, U'b', 1},
      {"two bytes", "x\u00e9", 1, U'\u00e9', 2},
      {"four bytes", "\U0001F600", 0, U'\U0001F600', 4},
      {"cut short", "\xe3\x80", 0, std::nullopt, 0},
      {"a lone continuation byte", "\x80x", 0, std::nullopt, 0},
      {"overlong", "\xc0\xaf", 0, std::nullopt, 0},
      {"a surrogate", "\xed\xa0\x80", 0, std::nullopt, 0},
      {"above U+10FFFF", "\xf4\x90\x80\x80", 0, std::nullopt, 0},
      {"the NUL byte", std::string("a\0", 2), 1, U'\0', 1},
      {"past the end", "a", 1, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    std::optional<DecodedCodePoint> decoded = decodeUTF8(c.text, c.at);
    // Stops the test on a mismatch, so that neither optional is read below while empty.
    ASSERT_EQ(decoded.has_value(), c.value.has_value()) << c.name;
    if (!decoded) continue;
    EXPECT_EQ(decoded->value, *c.value) << c.name;
    EXPECT_EQ(decoded->length, c.length) << c.name;
  }
}

TEST(Utf8, TellsCombiningMarks) {
  EXPECT_TRUE(isCombiningMark(U'\u0301'));  // combining acute accent (Mn)
  EXPECT_TRUE(isCombiningMark(U'\u0903'));  // Devanagari visarga (Mc)
  EXPECT_TRUE(isCombiningMark(U'\u20DD'));  // enclosing circle (Me)
  EXPECT_FALSE(isCombiningMark(U'e'));
  EXPECT_FALSE(isCombiningMark(U'\u200D'));  // the joiner is a format character
}

TEST(Utf8, UppercasesByTheFullMappingAndReplacesBrokenBytes) {
  // The sharp s becomes two letters, so the result can have more characters than the input.
  EXPECT_EQ(uppercasedUTF8("stra\u00dfe"), "STRASSE");
  EXPECT_EQ(uppercasedUTF8("\u00e9t\u00e9"), "\u00c9T\u00c9");
  EXPECT_EQ(uppercasedUTF8("a\xff"), "A\uFFFD");
  EXPECT_EQ(uppercasedUTF8(""), "");
}

TEST(Utf8, AcceptsOnlyWellFormedTexts) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  // E2 82 is the euro sign without its last byte. F5 would start at U+140000, past the last code
  // point, so it can't lead any sequence.
  const std::vector<Case> cases = {
      {"empty", "", true},
      {"ASCII with a NUL byte", std::string("a\0b", 3), true},
      {"two, three and four bytes", "\u00e9\u20ac\U0001F600", true},
      {"the last code point", "\U0010FFFF", true},
      {"cut short at the end", "ok\xe2\x82", false},
      {"a lone continuation byte", "a\x80", false},
      {"overlong two bytes", "\xc0\xaf", false},
      {"overlong three bytes", "\xe0\x80\xaf", false},
      {"a surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"a lead byte no code point has", "\xf5\x80\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUTF8(c.text), c.valid) << c.name;
}

}  // namespace
}  // namespace vesk
