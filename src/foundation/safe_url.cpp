#include "foundation/safe_url.hpp"

namespace vesk {
namespace {

bool isSchemeCharacter(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where the "//" of an authority starts, if the text has one.
std::optional<std::size_t> authorityStart(std::string_view text) {
  if (text.substr(0, 2) == "//") return 0;
  std::size_t i = 0;
  while (i < text.size() && isSchemeCharacter(text[i], i == 0)) ++i;
  if (i == 0 || i >= text.size() || text[i] != ':') return std::nullopt;
  if (text.substr(i + 1, 2) != "//") return std::nullopt;
  return i + 1;
}

}  // namespace

std::optional<Url> parseOutsideUrl(std::string_view text) {
  if (auto start = authorityStart(text)) {
    std::size_t from = *start + 2;
    std::size_t end = text.find_first_of("/?#", from);
    if (end == std::string_view::npos) end = text.size();
    if (end == from) return std::nullopt;
  }
  return Url::parse(text);
}

}  // namespace vesk
