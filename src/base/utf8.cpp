/*
 * Decodes, checks, trims and upper-cases UTF-8 text, leaning on GLib for the rules of Unicode.
 * decodeUTF8 is the base: validation walks the text with it from the front, and trimming uses it
 * at both ends, with startOfLast finding the code point to try at the back. Malformed bytes yield
 * no code point, so validation fails on them and trimming stops there.
 */
#include "base/utf8.hpp"

#include <glib.h>

#include <cstdint>
#include <memory>

namespace vesk {
namespace {

// Unicode's white-space (category Zs and tab) and line-break characters.
bool isWhitespaceOrNewline(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
  }
}

// Where the code point that ends just before `end` starts, or `end` when the bytes
// before it are not a well-formed code point.
std::size_t startOfLast(std::string_view text, std::size_t end) {
  std::size_t start = end;
  // Steps back over continuation bytes (10xxxxxx) to a lead byte, four bytes at most, the longest
  // UTF-8 form.
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    start = end - back;
    if ((static_cast<std::uint8_t>(text[start]) & 0xC0) != 0x80) break;
  }
  auto decoded = decodeUTF8(text, start);
  // The code point must end exactly at `end`. For 'a' followed by a stray 0x80, the search lands
  // on 'a', whose length 1 falls short of `end` 2, so the stray byte is reported as malformed.
  if (!decoded || start + decoded->length != end) return end;
  return start;
}

}  // namespace

std::optional<DecodedCodePoint> decodeUTF8(std::string_view text, std::size_t at) {
  if (at >= text.size()) return std::nullopt;
  // ASCII, the NUL byte among it, is its own code point; GLib refuses a NUL.
  auto lead = static_cast<std::uint8_t>(text[at]);
  if (lead < 0x80) return DecodedCodePoint{lead, 1};
  const char* start = text.data() + at;
  gunichar c = g_utf8_get_char_validated(start, static_cast<gssize>(text.size() - at));
  // GLib answers -1 for an invalid sequence and -2 for one cut short by the end of the text.
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return std::nullopt;
  return DecodedCodePoint{static_cast<char32_t>(c), static_cast<std::size_t>(g_utf8_next_char(start) - start)};
}

bool isValidUTF8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    auto decoded = decodeUTF8(bytes, at);
    if (!decoded) return false;
    at += decoded->length;
  }
  return true;
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto decoded = decodeUTF8(text, begin);
    if (!decoded || !isWhitespaceOrNewline(decoded->value)) break;
    begin += decoded->length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = startOfLast(text, end);
    if (start == end) break;
    if (!isWhitespaceOrNewline(decodeUTF8(text, start)->value)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool isCombiningMark(char32_t c) { return g_unichar_ismark(static_cast<gunichar>(c)); }

std::string uppercasedUTF8(std::string_view text) {
  // A NUL byte is replaced too, so the length of -1 below still covers the whole text.
  std::unique_ptr<gchar, decltype(&g_free)> valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())),
                                                  &g_free);
  std::unique_ptr<gchar, decltype(&g_free)> upper(g_utf8_strup(valid.get(), -1), &g_free);
  return std::string(upper.get());
}

}  // namespace vesk
