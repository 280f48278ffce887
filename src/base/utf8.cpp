#include "base/utf8.hpp"

#include <cstdint>

namespace vesk {
namespace {

// Unicode's white-space (category Zs and tab) and line-break characters.
bool isWhitespaceOrNewline(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::uint8_t byteAt(std::string_view text, std::size_t i) { return static_cast<std::uint8_t>(text[i]); }

// The code point whose UTF-8 form starts at `i`, and its length; length 0 when the
// bytes there are not well-formed UTF-8.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t i) {
  std::uint8_t lead = byteAt(text, i);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || i + length > text.size()) return {0, 0};
  char32_t c = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    std::uint8_t next = byteAt(text, i + k);
    if ((next & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (next & 0x3F);
  }
  bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return {0, 0};
  return {c, length};
}

// Where the code point that ends just before `end` starts, or `end` when the bytes
// before it are not a well-formed code point.
std::size_t startOfLast(std::string_view text, std::size_t end) {
  std::size_t start = end;
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    start = end - back;
    if ((byteAt(text, start) & 0xC0) != 0x80) break;
  }
  auto [c, length] = decodeAt(text, start);
  if (length == 0 || start + length != end) return end;
  return start;
}

}  // namespace


bool isValidUTF8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
    std::uint8_t lead = byte(i);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + length > n) return false;
    if (byte(i + 1) < low || byte(i + 1) > high) return false;
    for (std::size_t k = 2; k < length; ++k)
      if ((byte(i + k) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, length] = decodeAt(text, begin);
    if (length == 0 || !isWhitespaceOrNewline(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = startOfLast(text, end);
    if (start == end) break;
    if (!isWhitespaceOrNewline(decodeAt(text, start).first)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace vesk
