/*
 * Builds the small views that settings and sign-in are put together from: a dot, a row, a divider
 * and a card. Callers look fixed wording up first, through fixedText or LocalizedString, then hand
 * rows and dividers to KitGroup, which stacks them and draws the card around them. Building a view
 * changes nothing in the struct it comes from.
 */
#include "interface/kit_rows.hpp"

#include "interface/kit.hpp"
#include "platform/ui/characters.hpp"
#include "platform/ui/localized.hpp"

namespace vesk {

std::string fixedText(const char* key, std::vector<std::string> values) {
  return ui::LocalizedString(key, std::move(values)).resolved();
}

ui::View StatusDot::body() const {
  return ui::circle().fill(color).frame(size, size).accessibilityHidden(true).component("StatusDot");
}

ui::View KitRow::body() const {
  std::vector<ui::View> lines = {kitText(ui::verbatim(title), Kit::Step::body, ui::Weight::medium, Kit::foreground())};
  if (detail) {
    std::vector<ui::View> detailLine;
    // The stack aligns to the top, so the dot stays beside the first line when the detail wraps:
    // 5.5 points down plus half of 7 puts its centre 9 points below the text's top.
    if (dot) detailLine.push_back(StatusDot{*dot, 7}.body().padding(ui::Edge::top, 5.5));
    detailLine.push_back(
        kitText(ui::verbatim(*detail), Kit::Step::footnote, ui::Weight::regular, Kit::mutedForeground())
            .fixedSize(false, true));
    lines.push_back(ui::hstack(std::move(detailLine), ui::Alignment::top, 6));
  }
  // Taking the whole width offered lets the spacer push the control to the trailing end. Text and
  // control stay at least 12 + 8 + 12 = 32 points apart.
  ui::mod::Frame fill;
  fill.maxWidth = ui::infinity;
  fill.alignment = ui::Alignment::leading;
  return ui::hstack({ui::vstack(std::move(lines), ui::Alignment::leading, 2), ui::spacer(8), trailing},
                    ui::Alignment::center, 12)
      .padding(ui::EdgeInsets{12, 16, 12, 16})
      .frame(fill)
      .component("KitRow");
}

ui::View KitGroup::body() const {
  std::vector<ui::View> parts;
  if (title) {
    parts.push_back(ui::verbatim(ui::uppercased(*title))
                        .font(Kit::font(Kit::Step::caption, ui::Weight::semibold))
                        .lineSpacing(Kit::lineSpacing(Kit::Step::caption))
                        .tracking(0.6)
                        .foregroundColor(Kit::mutedForeground())
                        .padding(ui::Edge::leading, 4));
  }
  ui::mod::Frame fill;
  fill.maxWidth = ui::infinity;
  // Without spacing the rows touch, and KitDivider is what parts them. The frame comes before the
  // background so that the card spans the full width too.
  parts.push_back(ui::vstack(content, ui::Alignment::center, 0)
                      .frame(fill)
                      .background(kitCardShape().fill(Kit::card()))
                      .overlay(kitCardShape().strokeBorder(Kit::border(), 1)));
  return ui::vstack(std::move(parts), ui::Alignment::leading, 6).component("KitGroup");
}

// Only the height is fixed. The 16 equals KitRow's leading inset, so the line starts where the
// row's text does.
ui::View KitDivider::body() const {
  ui::mod::Frame line;
  line.height = 1;
  return ui::rectangle().fill(Kit::border()).frame(line).padding(ui::Edge::leading, 16).component("KitDivider");
}

}  // namespace vesk
