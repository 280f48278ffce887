#pragma once

#include <optional>
#include <string>

#include "platform/ui/view.hpp"

// The named system symbols the interface shows, as the pictures stand them in:
// each one's box at a font, and the line weight its strokes take. The shapes
// themselves are the renderer's; the layout pass needs only the sizes.
namespace vesk::render {

enum class Symbol { checkmarkCircleFill, exclamationmarkCircleFill, chevronDown, chevronUp, arrowDownApp };

// The symbol of a system name; none for a name we have no stand-in for.
std::optional<Symbol> symbolNamed(const std::string& name);

// The box a symbol takes at `font`, as the system sizes its symbols: circles a
// little taller than the point size, chevrons wide and low. A name we have no
// stand-in for takes a square of the point size.
ui::Size symbolSize(const std::string& name, const ui::Font& font);

// The width of a symbol's strokes at `font`: thicker as the weight grows.
double symbolStroke(const ui::Font& font);

}  // namespace vesk::render
