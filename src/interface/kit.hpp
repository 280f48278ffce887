#pragma once

#include <cstdint>

#include "platform/ui/view.hpp"

namespace vesk {

// Makes a palette colour: `light` (0xRRGGBB, opaque) in the light appearance,
// `dark` at `darkAlpha` in the dark one, resolved anew for every appearance it is
// drawn in.
ui::Color kitColor(std::uint32_t light, std::uint32_t dark, double darkAlpha = 1, std::string name = "");

// The design kit: the palette, the metrics and the type scale every view of the
// application draws with. Each colour is made once, on first use.
namespace Kit {

const ui::Color& background();
const ui::Color& foreground();
const ui::Color& card();
const ui::Color& muted();
const ui::Color& mutedForeground();
const ui::Color& accent();
const ui::Color& primary();
const ui::Color& primaryForeground();
const ui::Color& border();
const ui::Color& input();
const ui::Color& ring();
const ui::Color& ok();
const ui::Color& busy();
const ui::Color& alert();
// The brand mark's tile, the same in both appearances.
const ui::Color& brand();

inline constexpr double gutter = 16;
inline constexpr double cardPadding = 16;
inline constexpr double gap = 8;
inline constexpr double cardGap = 12;
inline constexpr double fieldRadius = 16;
inline constexpr double cardRadius = 20;

// The ten text sizes.
enum class Step { tiny, caption, footnote, callout, body, reading, headline, title, titleLarge, display };

// The font size and the target line height of a step, in points.
double size(Step step);
double line(Step step);

// What kitText applies for a step: the font (regular shows as semibold from
// headline up), the extra line spacing and the letter spacing.
ui::Font font(Step step, ui::Weight weight = ui::Weight::regular);
double lineSpacing(Step step);
double tracking(Step step);

}  // namespace Kit

// Text in the kit's type: the step's font and weight, line spacing, tracking and
// a colour, in that order.
ui::View kitText(const ui::View& view, Kit::Step step, ui::Weight weight = ui::Weight::regular,
                 const ui::Color& color = Kit::foreground());

// The bordered card: padded on all sides, filling the width offered with its
// content on the leading side, on a rounded card fill with a 1-point border.
ui::View kitCard(const ui::View& view, double padding = Kit::cardPadding);

// The card's rounded rectangle: radius 20, continuous corners.
ui::Shape kitCardShape();

}  // namespace vesk
