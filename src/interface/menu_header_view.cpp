/*
 * Draws the 320-point header of the status menu from AppState's dot and line. Converting the
 * struct to a view wraps body() in an observer of that state, whereas calling body() directly
 * gives a single unobserved drawing.
 */
#include "interface/menu_header_view.hpp"

#include "interface/brand_mark.hpp"
#include "interface/kit.hpp"
#include "interface/kit_rows.hpp"

namespace vesk {

ui::View MenuHeaderView::body() const {
  ui::View name =
      ui::hstack({kitText(ui::text("Vesk"), Kit::Step::callout, ui::Weight::semibold),
                  kitText(ui::verbatim(VERSION), Kit::Step::caption, ui::Weight::regular, Kit::mutedForeground())},
                 ui::Alignment::center, 6);
  // One line, cut at its end, keeps the header's height steady whatever the status says. The text
  // has 320 - 28 (insets) - 30 (mark) - 20 (gaps) - 13 (dot and gap) = 229 points.
  ui::View status = ui::hstack({StatusDot{state->dot(), 7}, kitText(ui::verbatim(state->line()), Kit::Step::footnote,
                                                                    ui::Weight::regular, Kit::mutedForeground())
                                                                .lineLimit(1)
                                                                .truncationMode(ui::TruncationMode::tail)},
                               ui::Alignment::center, 6);
  ui::mod::Frame width;
  width.width = 320;
  width.alignment = ui::Alignment::leading;
  return ui::hstack({BrandMark{30}, ui::vstack({name, status}, ui::Alignment::leading, 1), ui::spacer(0)},
                    ui::Alignment::center, 10)
      .padding(ui::EdgeInsets{8, 14, 8, 14})
      .frame(width);
}

MenuHeaderView::operator ui::View() const {
  std::shared_ptr<AppState> s = state;
  // The closure holds the shared state, not this struct, which may be a temporary. It calls body()
  // because converting again would nest observers without end.
  return ui::observe({s}, [s] { return MenuHeaderView{s}.body(); }).component("MenuHeaderView");
}

}  // namespace vesk
