/*
 * Splits UTF-8 text into the characters a person sees, and builds counting, cutting and
 * capitalising on that split. The text is first decoded into code points that remember their byte
 * offsets, then neighbouring points are compared pair by pair to decide where one cluster ends and
 * the next begins. The resulting views point into the caller's text, so that text must outlive
 * them.
 */
#include "platform/ui/characters.hpp"

#include <cstdint>

#include "base/utf8.hpp"

namespace vesk::ui {
namespace {

struct CodePoint {
  char32_t value;
  std::size_t offset;
  std::size_t length;
  bool valid;
};

// A byte that does not decode becomes a one-byte U+FFFD marked invalid, and decoding resumes at
// the next byte, so the points cover the text without gaps.
std::vector<CodePoint> decode(std::string_view text) {
  std::vector<CodePoint> points;
  std::size_t at = 0;
  while (at < text.size()) {
    std::optional<DecodedCodePoint> c = decodeUTF8(text, at);
    if (!c) {
      points.push_back({0xFFFD, at, 1, false});
      at += 1;
      continue;
    }
    points.push_back({c->value, at, c->length, true});
    at += c->length;
  }
  return points;
}

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

bool isExtend(char32_t c) {
  if (c == 0x200C || c == 0x200D) return true;  // joiners
  if (c >= 0xFE00 && c <= 0xFE0F) return true;  // variation selectors
  if (c >= 0xE0100 && c <= 0xE01EF) return true;
  if (c >= 0x1F3FB && c <= 0x1F3FF) return true;  // skin tones
  if (c >= 0xE0020 && c <= 0xE007F) return true;  // tag characters
  if (c == 0xFF9E || c == 0xFF9F) return true;
  return isCombiningMark(c);
}

enum class Hangul { none, L, V, T, LV, LVT };

Hangul hangulOf(char32_t c) {
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C)) return Hangul::L;
  if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6)) return Hangul::V;
  if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB)) return Hangul::T;
  // Precomposed syllables come in groups of 28, the first of each without a final consonant:
  // U+AC00 gives remainder 0 and is LV, U+AC01 gives 1 and is LVT.
  if (c >= 0xAC00 && c <= 0xD7A3) return (c - 0xAC00) % 28 == 0 ? Hangul::LV : Hangul::LVT;
  return Hangul::none;
}

// Lets a syllable spelled in parts stay whole: U+1112, U+1161, U+11AB are L, V, T, and both L-V
// and V-T join.
bool hangulJoins(Hangul before, Hangul after) {
  switch (before) {
    case Hangul::L: return after == Hangul::L || after == Hangul::V || after == Hangul::LV || after == Hangul::LVT;
    case Hangul::LV:
    case Hangul::V: return after == Hangul::V || after == Hangul::T;
    case Hangul::LVT:
    case Hangul::T: return after == Hangul::T;
    case Hangul::none: return false;
  }
  return false;
}

// Whether the code point `next` continues the cluster that ends with `previous`.
bool continues(const CodePoint& previous, const CodePoint& next, int regionalRun) {
  if (!previous.valid || !next.valid) return false;
  // The order matters: CR LF is kept together before the next two tests break around every other
  // line end, and those come before the extend test so that a mark after a newline starts its own
  // cluster.
  if (previous.value == '\r' && next.value == '\n') return true;
  if (previous.value == '\r' || previous.value == '\n') return false;
  if (next.value == '\r' || next.value == '\n') return false;
  if (isExtend(next.value)) return true;
  if (previous.value == 0x200D) return true;  // a joined emoji sequence
  // Flags are pairs of indicators. With four in a row the run is 1 at the second (join), 2 at the
  // third (break, run restarts) and 1 at the fourth (join), giving two flags.
  if (isRegionalIndicator(previous.value) && isRegionalIndicator(next.value)) return regionalRun % 2 == 1;
  return hangulJoins(hangulOf(previous.value), hangulOf(next.value));
}

}  // namespace

std::vector<std::string_view> characters(std::string_view text) {
  std::vector<std::string_view> result;
  std::vector<CodePoint> points = decode(text);
  std::size_t start = 0;
  int regionalRun = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0 && !continues(points[i - 1], points[i], regionalRun)) {
      result.push_back(text.substr(start, points[i].offset - start));
      start = points[i].offset;
      regionalRun = 0;
    }
    if (isRegionalIndicator(points[i].value)) ++regionalRun;
  }
  if (!points.empty()) result.push_back(text.substr(start));
  return result;
}

std::size_t characterCount(std::string_view text) { return characters(text).size(); }

std::string prefixCharacters(std::string_view text, std::size_t count) {
  std::vector<std::string_view> all = characters(text);
  if (all.size() <= count) return std::string(text);
  // The cluster at index `count` is the first one left out, and as it is a view into `text`, its
  // address gives the byte length to keep.
  std::size_t end = static_cast<std::size_t>(all[count].data() - text.data());
  return std::string(text.substr(0, end));
}

std::string uppercased(std::string_view text) { return uppercasedUTF8(text); }

std::string capitalizedFirst(std::string_view text) {
  std::vector<std::string_view> all = characters(text);
  if (all.empty()) return {};
  std::string result = uppercased(all.front());
  // The rest is taken by the original first character's size, because upper-casing can change the
  // length: "ßa" becomes "SSa".
  result += text.substr(all.front().size());
  return result;
}

}  // namespace vesk::ui
