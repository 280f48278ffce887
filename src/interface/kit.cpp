/*
 * Holds the palette and the type scale as small lookup functions, and applies them to views in two
 * helpers. The colours are function-local statics, so the returned references stay valid until the
 * program exits. Font, line spacing and letter spacing are worked out from a Step, and kitText
 * puts them on a view together. The card's fill and border come from the same shape, so their
 * edges match.
 */
#include "interface/kit.hpp"

#include <algorithm>
#include <array>

namespace vesk {
namespace {

// Splits 0xRRGGBB into bytes and scales each to the range 0 to 1: 0xF5B84A gives 245, 184 and 74,
// so about 0.96, 0.72 and 0.29. Bits above the low 24 are ignored.
ui::RGBA components(std::uint32_t rgb, double alpha) {
  return ui::RGBA{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

// Both tables are indexed by the position of a Step, without a range check, so they must keep the
// enum's order and length. Step::body is at index 4: 15 points on a 22-point line.
constexpr std::array<double, 10> sizes = {11, 12, 13, 14, 15, 16, 17, 20, 22, 28};
constexpr std::array<double, 10> lines = {14, 16, 18, 20, 22, 24, 24, 26, 28, 34};

std::size_t position(Kit::Step step) { return static_cast<std::size_t>(step); }

// Relies on the enum's order: a step inserted after headline counts as large too.
bool isLarge(Kit::Step step) { return step >= Kit::Step::headline; }

}  // namespace

ui::Color kitColor(std::uint32_t light, std::uint32_t dark, double darkAlpha, std::string name) {
  // The closure runs at drawing time, after this call has returned, so it captures its numbers by
  // value.
  return ui::Color::dynamic(std::move(name), [light, dark, darkAlpha](const appkit::Appearance& appearance) {
    auto match = appearance.bestMatch({appkit::Appearance::aqua, appkit::Appearance::darkAqua});
    // A result other than darkAqua falls through to the opaque light colour.
    if (match == appkit::Appearance::darkAqua) return components(dark, darkAlpha);
    return components(light, 1);
  });
}

namespace Kit {

const ui::Color& background() {
  static const ui::Color color = kitColor(0xFFFFFF, 0x000000, 1, "Kit.background");
  return color;
}

const ui::Color& foreground() {
  static const ui::Color color = kitColor(0x0D0D0D, 0xFFFFFF, 1, "Kit.foreground");
  return color;
}

const ui::Color& card() {
  static const ui::Color color = kitColor(0xFFFFFF, 0x1C1C1C, 1, "Kit.card");
  return color;
}

const ui::Color& muted() {
  static const ui::Color color = kitColor(0xF4F4F4, 0x262626, 1, "Kit.muted");
  return color;
}

const ui::Color& mutedForeground() {
  static const ui::Color color = kitColor(0x5D5D5D, 0xA8A8A8, 1, "Kit.mutedForeground");
  return color;
}

const ui::Color& accent() {
  static const ui::Color color = kitColor(0xECECEC, 0x303030, 1, "Kit.accent");
  return color;
}

const ui::Color& primary() {
  static const ui::Color color = kitColor(0x0D0D0D, 0xFFFFFF, 1, "Kit.primary");
  return color;
}

const ui::Color& primaryForeground() {
  static const ui::Color color = kitColor(0xFFFFFF, 0x000000, 1, "Kit.primaryForeground");
  return color;
}

const ui::Color& border() {
  // In the dark appearance this is white at 10 percent, so it lightens what lies beneath: over the
  // dark card, a channel of 28 becomes about 51.
  static const ui::Color color = kitColor(0xE8E8E8, 0xFFFFFF, 0.10, "Kit.border");
  return color;
}

const ui::Color& input() {
  static const ui::Color color = kitColor(0xDCDCDC, 0xFFFFFF, 0.14, "Kit.input");
  return color;
}

const ui::Color& ring() {
  static const ui::Color color = kitColor(0x767676, 0x9B9B9B, 1, "Kit.ring");
  return color;
}

const ui::Color& ok() {
  static const ui::Color color = kitColor(0x137036, 0x4ADE80, 1, "Kit.ok");
  return color;
}

const ui::Color& busy() {
  static const ui::Color color = kitColor(0x8F5400, 0xF5B84A, 1, "Kit.busy");
  return color;
}

const ui::Color& alert() {
  static const ui::Color color = kitColor(0xBA1E38, 0xFF8597, 1, "Kit.alert");
  return color;
}

const ui::Color& brand() {
  static const ui::Color color = ui::Color::srgb(233 / 255.0, 162 / 255.0, 59 / 255.0, 1);
  return color;
}

double size(Step step) { return sizes[position(step)]; }
double line(Step step) { return lines[position(step)]; }

ui::Font font(Step step, ui::Weight weight) {
  // Only regular is raised; another weight passed by the caller is kept at large steps.
  if (isLarge(step) && weight == ui::Weight::regular) weight = ui::Weight::semibold;
  return ui::Font::system(size(step), weight);
}

// The extra space is the target line height less 1.2 times the font size: body gives 22 - 18 = 4,
// display 34 - 33.6 = 0.4. The floor of zero matters only if a table entry gets tighter than that.
double lineSpacing(Step step) {
  // In tenths, so the whole-number table gives exact values (14 - 13.2 is 0.8).
  return std::max(0.0, (10 * line(step) - 12 * size(step)) / 10);
}

double tracking(Step step) {
  // Names its steps one by one because display, though large, keeps normal spacing.
  bool tight = step == Step::headline || step == Step::title || step == Step::titleLarge;
  return tight ? -0.17 : 0;
}

}  // namespace Kit

ui::View kitText(const ui::View& view, Kit::Step step, ui::Weight weight, const ui::Color& color) {
  return view.font(Kit::font(step, weight))
      .lineSpacing(Kit::lineSpacing(step))
      .tracking(Kit::tracking(step))
      .foregroundColor(color);
}

ui::Shape kitCardShape() { return ui::roundedRectangle(Kit::cardRadius, ui::CornerStyle::continuous); }

ui::View kitCard(const ui::View& view, double padding) {
  ui::mod::Frame fill;
  fill.maxWidth = ui::infinity;
  fill.alignment = ui::Alignment::leading;
  // The order matters: padding sits inside the frame, and the background and border come after it,
  // so they cover the full width and not just the content.
  return view.padding(padding)
      .frame(fill)
      .background(kitCardShape().fill(Kit::card()))
      .overlay(kitCardShape().strokeBorder(Kit::border(), 1))
      .component("KitCard");
}

}  // namespace vesk
