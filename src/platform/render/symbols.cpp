/*
 * Looks up system symbol names in one small table that holds both the symbol to draw and its box
 * in multiples of the point size. Naming and sizing share the lookup, so a name is known to both
 * or to neither, while stroke width depends on the font alone.
 */
#include "platform/render/symbols.hpp"

#include <array>
#include <utility>

namespace vesk::render {
namespace {

struct Entry {
  const char* name;
  Symbol symbol;
  double width;  // in point sizes
  double height;
};

constexpr std::array<Entry, 5> entries = {{
    {"checkmark.circle.fill", Symbol::checkmarkCircleFill, 1.18, 1.18},
    {"exclamationmark.circle.fill", Symbol::exclamationmarkCircleFill, 1.18, 1.18},
    {"chevron.down", Symbol::chevronDown, 0.92, 0.56},
    {"chevron.up", Symbol::chevronUp, 0.92, 0.56},
    {"arrow.down.app", Symbol::arrowDownApp, 1.1, 1.1},
}};

// The result points into the static table, so it never dangles.
const Entry* entryNamed(const std::string& name) {
  for (const Entry& entry : entries) {
    if (name == entry.name) return &entry;
  }
  return nullptr;
}

}  // namespace

std::optional<Symbol> symbolNamed(const std::string& name) {
  const Entry* entry = entryNamed(name);
  if (!entry) return std::nullopt;
  return entry->symbol;
}

ui::Size symbolSize(const std::string& name, const ui::Font& font) {
  const Entry* entry = entryNamed(name);
  if (!entry) return ui::Size{font.size, font.size};
  return ui::Size{entry->width * font.size, entry->height * font.size};
}

double symbolStroke(const ui::Font& font) {
  // Fractions of the point size, from ultra-light to black.
  constexpr std::array<double, 9> byWeight = {0.04, 0.055, 0.07, 0.085, 0.1, 0.115, 0.13, 0.145, 0.16};
  // The weight is an unchecked index, so its values must stay within 0 to 8; index 4 at 13 points
  // gives 1.3.
  return byWeight[static_cast<std::size_t>(font.weight)] * font.size;
}

}  // namespace vesk::render
