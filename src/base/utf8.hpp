#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// A code point decoded from UTF-8 and the bytes it took.
struct DecodedCodePoint {
  char32_t value;
  std::size_t length;
};

// The code point that starts `at` bytes into `text`; none when the bytes there are
// not well-formed UTF-8 (cut short, overlong, a surrogate...).
std::optional<DecodedCodePoint> decodeUTF8(std::string_view text, std::size_t at);

// Whether `bytes` are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// `text` without Unicode white space and line breaks at either end (tab, line
// feed, carriage return, space, no-break space, the Zs spaces, U+2028, U+2029).
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// Whether `c` is a combining mark (Unicode's Mn, Mc and Me).
bool isCombiningMark(char32_t c);

// `text` in upper case by Unicode's full case mapping ("ß" becomes "SS"); bytes
// that are not UTF-8 become U+FFFD first.
std::string uppercasedUTF8(std::string_view text);

}  // namespace vesk
