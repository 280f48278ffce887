/*
 * Wraps GLib's Unicode routines to decode one code point, test for a combining mark and upper-case
 * a string.
 */
#include "base/unicode.hpp"

#include <glib.h>

#include <memory>

namespace vesk {

std::optional<DecodedCodePoint> decodeUTF8(std::string_view text, std::size_t at) {
  const char* start = text.data() + at;
  gunichar c = g_utf8_get_char_validated(start, static_cast<gssize>(text.size() - at));
  // GLib gives -1 for malformed bytes and -2 for a sequence cut short.
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return std::nullopt;
  return DecodedCodePoint{static_cast<char32_t>(c), static_cast<std::size_t>(g_utf8_next_char(start) - start)};
}

bool isCombiningMark(char32_t c) { return g_unichar_ismark(static_cast<gunichar>(c)); }

std::string uppercasedUTF8(std::string_view text) {
  // g_utf8_strup expects valid UTF-8, so bad bytes are replaced first; unique_ptr frees both GLib
  // buffers.
  std::unique_ptr<gchar, decltype(&g_free)> valid(
      g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())), &g_free);
  std::unique_ptr<gchar, decltype(&g_free)> upper(g_utf8_strup(valid.get(), -1), &g_free);
  return std::string(upper.get());
}

}  // namespace vesk
