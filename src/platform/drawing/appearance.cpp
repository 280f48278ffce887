/*
 * Matches appearances through ordered lists of the names each can be drawn as. A variant lists
 * itself first and its plain light or dark base second, so code that knows just the two bases
 * still finds a match.
 */
#include "platform/drawing/appearance.hpp"

#include <algorithm>

namespace vesk::appkit {

Appearance Appearance::named(const std::string& name) {
  if (name == aqua) return Appearance(name, {aqua});
  if (name == darkAqua) return Appearance(name, {darkAqua});
  if (name == vibrantLight) return Appearance(name, {vibrantLight, aqua});
  if (name == vibrantDark) return Appearance(name, {vibrantDark, darkAqua});
  if (name == highContrastAqua) return Appearance(name, {highContrastAqua, aqua});
  if (name == highContrastDarkAqua) return Appearance(name, {highContrastDarkAqua, darkAqua});
  // An unknown name stands for itself alone, so it matches only a list that contains it and
  // isDark() is false.
  return Appearance(name, {name});
}

Appearance::Appearance(std::string name, std::vector<std::string> standsFor)
    : name_(std::move(name)), standsFor_(std::move(standsFor)) {}

std::optional<std::string> Appearance::bestMatch(const std::vector<std::string>& names) const {
  // This appearance's order decides, not the order of `names`.
  for (const std::string& candidate : standsFor_) {
    if (std::find(names.begin(), names.end(), candidate) != names.end()) return candidate;
  }
  return std::nullopt;
}

// vibrantDark isn't among the two names, so its second entry, darkAqua, matches and the answer is
// true. No match compares unequal and gives false.
bool Appearance::isDark() const { return bestMatch({aqua, darkAqua}) == darkAqua; }

}  // namespace vesk::appkit
