#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/appkit/window.hpp"
#include "platform/drawing/appearance.hpp"
#include "platform/render/layout.hpp"
#include "platform/ui/host.hpp"

// What a live window makes of the pointer, the wheel and the keys over a laid-out
// view tree. Boxes are in points from the content's top-left corner, which is
// where the desktop's event coordinates start too.
namespace vesk::live {

// How far one notch of the wheel scrolls.
inline constexpr double scrollStep = 40;

// The control under a point: the innermost button, switch or text field, else
// the innermost scroll view.
struct Hit {
  enum class Kind { button, toggle, field, scroll };
  Kind kind;
  std::string id;
};
std::optional<Hit> hitTest(const render::Box& root, double x, double y);

// Scroll views' offsets by node id: each is kept within its content and written
// into the boxes, so drawing and hit tests see the scrolled content.
void applyScrolls(render::Box& root, std::map<std::string, double>& offsets);
// Scrolls the scroll view under the point; false when there is none.
bool scrollBy(const render::Box& root, double x, double y, double dy, std::map<std::string, double>& offsets);

// Where each text field shows, by node id: its frame after scrolling, and
// whether it is inside its scroll view's visible part.
struct FieldPlace {
  ui::Rect frame;
  std::string placeholder;
  bool visible = true;
  double fontSize = 13;
  bool bezel = true;
};
std::map<std::string, FieldPlace> fieldPlaces(const render::Box& root);

// A key pressed with Control (standing in for the command key): the menu key
// equivalent it means; none without Control.
struct KeyEquivalent {
  std::string key;
  std::uint64_t modifiers;
};
std::optional<KeyEquivalent> keyEquivalent(const GdkEventKey* event);

// The control after (or before) the focused one among the enabled buttons,
// switches and fields, in tree order, going round.
std::optional<std::string> nextFocus(const ui::Host& host, bool backwards);
// Space on a focused button or switch.
void pressFocused(ui::Host& host);

// A real entry over a drawn field: no frame or background of its own, the text
// in the field's font at the field's inset.
void styleEntry(GtkWidget* entry, const FieldPlace& place);
void setBackground(cairo_t* cr, const appkit::Window& window, const appkit::Appearance& appearance);

}  // namespace vesk::live
