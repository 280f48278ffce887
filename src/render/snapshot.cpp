/*
 * Windows and menu items become pictures by updating the hosted tree, laying it out as boxes and
 * drawing those through cairo. snapshotWindow paints the content first and the title-bar buttons
 * last, so the buttons end up on top; snapshotMenuItem fills the menu colour and leaves the rest
 * to drawTree. Layout and painting each install the Pango measurer for their own scope, so text is
 * measured alike in both. layoutWindowContent and paintWindowContent do not update the tree: the
 * caller has to do that before the layout.
 */
#include "render/snapshot.hpp"

#include <numbers>
#include <stdexcept>

#include "platform/ui/hosting_view.hpp"
#include "render/cairo_context.hpp"
#include "render/pango_measurer.hpp"

namespace vesk::render {
namespace {

// The result borrows from the view, so the view's owner must outlive its use. A dynamic_cast of a
// null pointer gives null, so an empty view throws just as one of another type does.
ui::HostingView& hostingViewOf(const std::shared_ptr<appkit::View>& view) {
  auto* hosting = dynamic_cast<ui::HostingView*>(view.get());
  if (!hosting) throw std::logic_error("the view hosts no declarative views");
  return *hosting;
}

ui::Color fixed(const ui::RGBA& c) { return ui::Color::srgb(c.red, c.green, c.blue, c.alpha); }

// The title-bar buttons of an active window: the close button in its colour,
// the ones the style leaves out drawn as disabled.
void drawWindowButtons(Picture& picture, const appkit::Window& window, const appkit::Appearance& appearance) {
  cairo_t* cr = picture.context();
  bool dark = appearance.isDark();
  struct Button {
    appkit::WindowButton which;
    bool enabled;
  };
  const Button buttons[] = {
      {appkit::WindowButton::close, (window.styleMask() & appkit::StyleMask::closable) != 0},
      {appkit::WindowButton::miniaturize, (window.styleMask() & appkit::StyleMask::miniaturizable) != 0},
      {appkit::WindowButton::zoom, (window.styleMask() & appkit::StyleMask::resizable) != 0},
  };
  // Indexed by the numeric value of WindowButton, so the enum's values must stay 0 to 2 in the
  // order close, miniaturize, zoom.
  const std::uint32_t enabledFills[] = {0xFF5F57, 0xFEBC2E, 0x28C840};
  double height = window.frame().height();
  for (const Button& button : buttons) {
    auto frame = window.standardWindowButton(button.which);
    // The first button without a frame ends the whole row; those painted before it stay.
    if (!frame) return;
    // Window coordinates grow upwards; the picture's grow downwards.
    double centreX = frame->midX();
    // In a window 400 high, a button centred at 386 is drawn 14 below the top edge.
    double centreY = height - frame->midY();
    ui::Color fill = button.enabled ? ui::Color::hex(enabledFills[static_cast<int>(button.which)])
                     : dark         ? ui::Color::white().opacity(0.22)
                                    : ui::Color::black().opacity(0.12);
    cairo_new_path(cr);
    cairo_arc(cr, centreX, centreY, 6, 0, 2 * std::numbers::pi);
    setSource(cr, fill, appearance);
    // Keeps the circle as the current path, so the stroke below can outline it; the 0.5 line
    // straddles the edge, from radius 5.75 to 6.25.
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 0.5);
    setSource(cr, ui::Color::black().opacity(dark ? 0.3 : 0.12), appearance);
    cairo_stroke(cr);
  }
}

}  // namespace

// Built on the first call and shared from then on.
std::shared_ptr<const ui::TextMeasurer> pangoMeasurer() {
  static const std::shared_ptr<const ui::TextMeasurer> measurer = std::make_shared<PangoTextMeasurer>();
  return measurer;
}

ui::RGBA menuBackground(const appkit::Appearance& appearance) {
  return appearance.isDark() ? ui::RGBA{0x2A / 255.0, 0x2A / 255.0, 0x2A / 255.0, 1}
                             : ui::RGBA{0xF2 / 255.0, 0xF2 / 255.0, 0xF2 / 255.0, 1};
}

ui::EdgeInsets safeAreaOf(const appkit::Window& window) {
  // Window coordinates grow upwards: the title bar takes the top of the content.
  appkit::Rect content = window.contentRect();
  appkit::Rect free = window.contentLayoutRect();
  // The insets go in as top, left, bottom, right. With content from 0 to 400 and a free part
  // ending at 372, the top inset is 28 and the bottom one 0.
  return ui::EdgeInsets{content.maxY() - free.maxY(), free.minX() - content.minX(), free.minY() - content.minY(),
                        content.maxX() - free.maxX()};
}

void drawTree(Picture& picture, const ui::HostNode& root, const appkit::Appearance& appearance,
              ui::EdgeInsets safeArea) {
  // Declared before the layout and the renderer, so it is in force for both steps.
  ui::ScopedTextMeasurer measurer(pangoMeasurer());
  Box box = layout(root, picture.size(), safeArea);
  Renderer renderer(picture.context(), appearance);
  renderer.draw(box);
}

Box layoutWindowContent(const appkit::Window& window, const ui::HostNode& root) {
  ui::ScopedTextMeasurer measurer(pangoMeasurer());
  return layout(root, window.contentRect().size, safeAreaOf(window));
}

void paintWindowContent(cairo_t* cr, const appkit::Window& window, const Box& box, const appkit::Appearance& appearance,
                        bool drawsFieldText) {
  ui::ScopedTextMeasurer measurer(pangoMeasurer());
  // The background's source colour is undone again before the renderer starts. cairo_paint covers
  // the whole current clip, not just the box.
  cairo_save(cr);
  setSource(cr, window.backgroundColor().value_or(ui::Color::white()), appearance);
  cairo_paint(cr);
  cairo_restore(cr);
  Renderer renderer(cr, appearance);
  renderer.setDrawsFieldText(drawsFieldText);
  renderer.draw(box);
}

Picture snapshotWindow(appkit::Window& window, double scale) {
  ui::HostingView& hosting = hostingViewOf(window.contentView());
  // Has to come before the appearance and the root are read, so that layout and colours follow the
  // updated tree.
  hosting.host().update();
  const appkit::Appearance& appearance = hosting.host().appearance();
  Picture picture(window.contentRect().size, scale);
  paintWindowContent(picture.context(), window, layoutWindowContent(window, hosting.host().root()), appearance);
  drawWindowButtons(picture, window, appearance);
  return picture;
}

Picture snapshotMenuItem(const appkit::MenuItem& item, double scale) {
  ui::HostingView& hosting = hostingViewOf(item.view());
  hosting.host().update();
  const appkit::Appearance& appearance = hosting.host().appearance();
  Picture picture(hosting.frame().size, scale);
  // drawTree paints no background of its own, so the menu colour must be laid down first.
  picture.fill(fixed(menuBackground(appearance)), appearance);
  drawTree(picture, hosting.host().root(), appearance);
  return picture;
}

}  // namespace vesk::render
