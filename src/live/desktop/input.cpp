/*
 * Finds what a pointer position or key press means for a laid-out tree of boxes. Box frames stay
 * in unscrolled coordinates, so the walks down the tree shift the point, or a field's frame, by
 * the offsets of the scroll views they pass. The caller's map holds the offsets between calls:
 * scrollBy() writes only to the map, and applyScrolls() must then copy it into the boxes before
 * hitTest() or fieldPlaces() can take it into account.
 */
#include "live/desktop/input.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/appkit/menu.hpp"
#include "render/cairo_context.hpp"
#include "render/pango_measurer.hpp"

namespace vesk::live {
namespace {

// The right and bottom edges are left out, so a point on the border of two touching boxes belongs
// to one: of 0 to 10 and 10 to 20, the second has 10.
bool contains(const ui::Rect& rect, double x, double y) {
  return x >= rect.minX() && x < rect.maxX() && y >= rect.minY() && y < rect.maxY();
}

std::optional<Hit::Kind> kindOf(const ui::HostNode& node) {
  if (node.as<ui::node::Button>()) return Hit::Kind::button;
  if (node.as<ui::node::Toggle>()) return Hit::Kind::toggle;
  if (node.as<ui::node::TextField>()) return Hit::Kind::field;
  if (node.as<ui::node::Scroll>()) return Hit::Kind::scroll;
  return std::nullopt;
}

// The innermost hit below `box`, the later (upper) parts first; `y` is already
// in the box's own scrolled coordinates.
std::optional<Hit> hitBelow(const render::Box& box, double x, double y) {
  bool scroll = box.node && box.node->as<ui::node::Scroll>();
  // Only scroll views cut off their content. Other boxes are searched even when the point is
  // outside them, as a child may reach beyond its parent.
  if (scroll && !contains(box.frame(), x, y)) return std::nullopt;
  // At y 50 with an offset of 40 the children are tested at 90. Decorations don't move with the
  // content and keep the plain y.
  double inner = scroll ? y + box.scrollOffset : y;
  // Overlays lie above the children and other decorations below them, hence the three passes; the
  // box itself comes last, so a button wins over the scroll view around it.
  for (auto it = box.decorations.rbegin(); it != box.decorations.rend(); ++it) {
    if (!it->overlay) continue;
    for (const auto& part : it->box) {
      if (auto hit = hitBelow(part, x, y)) return hit;
    }
  }
  for (auto it = box.children.rbegin(); it != box.children.rend(); ++it) {
    if (auto hit = hitBelow(*it, x, inner)) return hit;
  }
  for (const auto& decoration : box.decorations) {
    if (decoration.overlay) continue;
    for (const auto& part : decoration.box) {
      if (auto hit = hitBelow(part, x, y)) return hit;
    }
  }
  if (!box.node || !contains(box.frame(), x, y)) return std::nullopt;
  if (auto kind = kindOf(*box.node)) return Hit{*kind, box.node->id};
  return std::nullopt;
}

template <class Visit>
void eachBox(render::Box& box, const Visit& visit) {
  visit(box);
  for (auto& child : box.children) eachBox(child, visit);
  for (auto& decoration : box.decorations) {
    for (auto& part : decoration.box) eachBox(part, visit);
  }
}

// Content 900 high in a frame of 600 can move 300; content that fits gives 0, not a negative
// limit.
double maxOffset(const render::Box& box) { return std::max(0.0, box.contentHeight - box.frame().height()); }

// `shift` is the sum of the offsets of the scroll views around the box, `clip` the frame of the
// nearest one. A scroll view changes both for its children but not for its decorations.
void collectFields(const render::Box& box, double shift, std::optional<ui::Rect> clip,
                   std::map<std::string, FieldPlace>& places) {
  bool scroll = box.node && box.node->as<ui::node::Scroll>();
  double inner = scroll ? shift + box.scrollOffset : shift;
  std::optional<ui::Rect> innerClip = scroll ? std::optional<ui::Rect>(box.frame()) : clip;
  if (box.node) {
    if (auto* field = box.node->as<ui::node::TextField>()) {
      ui::Rect frame = box.elementFrame();
      frame.origin.y -= shift;
      // The field must fit from top to bottom: with a clip from 0 to 300, one from 290 to 310
      // counts as hidden. Outside a scroll view there is no clip and a field is visible.
      bool visible = !clip || (frame.minY() >= clip->minY() && frame.maxY() <= clip->maxY());
      places[box.node->id] = FieldPlace{frame, field->placeholder, visible, box.style.font.size,
                                        box.style.textFieldStyle == ui::TextFieldStyle::automatic};
    }
  }
  for (const auto& child : box.children) collectFields(child, inner, innerClip, places);
  for (const auto& decoration : box.decorations) {
    for (const auto& part : decoration.box) collectFields(part, shift, clip, places);
  }
}

bool focusable(const ui::HostNode& node) {
  return node.as<ui::node::Button>() || node.as<ui::node::Toggle>() || node.as<ui::node::TextField>();
}

}  // namespace

std::optional<Hit> hitTest(const render::Box& root, double x, double y) { return hitBelow(root, x, y); }

void applyScrolls(render::Box& root, std::map<std::string, double>& offsets) {
  eachBox(root, [&](render::Box& box) {
    if (!box.node || !box.node->as<ui::node::Scroll>()) return;
    auto found = offsets.find(box.node->id);
    if (found == offsets.end()) return;
    // The limited value goes back into the map too, so an offset left over from longer content is
    // corrected: 300 becomes 100 once only 100 remains to scroll.
    found->second = std::clamp(found->second, 0.0, maxOffset(box));
    box.scrollOffset = found->second;
  });
}

bool scrollBy(const render::Box& root, double x, double y, double dy, std::map<std::string, double>& offsets) {
  // The innermost scroll view under the point that can still move that way.
  const render::Box* target = nullptr;
  std::function<void(const render::Box&, double)> visit = [&](const render::Box& box, double shifted) {
    bool scroll = box.node && box.node->as<ui::node::Scroll>();
    if (scroll) {
      if (!contains(box.frame(), x, shifted)) return;
      // Inner views are visited after outer ones and replace them as the target. One whose content
      // fits is passed over, so the wheel moves the view around it.
      if (maxOffset(box) > 0) target = &box;
    }
    double inner = scroll ? shifted + box.scrollOffset : shifted;
    for (const auto& child : box.children) visit(child, inner);
  };
  visit(root, y);
  if (!target) return false;
  double& offset = offsets[target->node->id];
  // Counts from the offset in the box, not the one in the map. Two steps of 40 from 0 add up to 80
  // only if applyScrolls() runs between them; otherwise the second gives 40 again.
  offset = std::clamp(target->scrollOffset + dy, 0.0, maxOffset(*target));
  return true;
}

std::map<std::string, FieldPlace> fieldPlaces(const render::Box& root) {
  std::map<std::string, FieldPlace> places;
  collectFields(root, 0, std::nullopt, places);
  return places;
}

std::optional<KeyEquivalent> keyEquivalent(const GdkEventKey* event) {
  if ((event->state & GDK_CONTROL_MASK) == 0) return std::nullopt;
  // Lowered so that Shift shows only in the modifiers: Control+Shift+A becomes "a" with command
  // and shift. Keys without a character, and control characters below the space, give no
  // equivalent.
  guint32 character = gdk_keyval_to_unicode(gdk_keyval_to_lower(event->keyval));
  if (character == 0 || character < 0x20) return std::nullopt;
  // g_unichar_to_utf8 writes at most six bytes and no terminator; the zeroed buffer supplies it.
  char text[8] = {};
  g_unichar_to_utf8(character, text);
  std::uint64_t modifiers = appkit::KeyModifier::command;
  if (event->state & GDK_SHIFT_MASK) modifiers |= appkit::KeyModifier::shift;
  if (event->state & GDK_MOD1_MASK) modifiers |= appkit::KeyModifier::option;
  return KeyEquivalent{text, modifiers};
}

std::optional<std::string> nextFocus(const ui::Host& host, bool backwards) {
  std::vector<ui::NodeRef> controls = host.findAll(focusable);
  // Removed before the search, so a focused control that has since been disabled isn't found and
  // the move starts from the first or last control, as it does without any focus.
  controls.erase(std::remove_if(controls.begin(), controls.end(), [](const ui::NodeRef& c) { return !c.isEnabled(); }),
                 controls.end());
  if (controls.empty()) return std::nullopt;
  auto current = host.focusedId();
  auto at = std::find_if(controls.begin(), controls.end(), [&](const ui::NodeRef& c) { return current == c.id(); });
  std::ptrdiff_t count = static_cast<std::ptrdiff_t>(controls.size());
  // Going back adds count - 1 instead of taking 1 away, which keeps the remainder from being
  // negative: with three controls, index 0 goes back to (0 + 2) % 3 = 2, and index 2 goes forward
  // to 0.
  std::ptrdiff_t index = at == controls.end() ? (backwards ? count - 1 : 0)
                                              : ((at - controls.begin()) + (backwards ? count - 1 : 1)) % count;
  return controls[static_cast<std::size_t>(index)].id();
}

void pressFocused(ui::Host& host) {
  auto id = host.focusedId();
  if (!id) return;
  ui::NodeRef control(&host, *id);
  // The focused id may no longer lead to a control. A focused text field gets past this check but
  // matches neither kind below, so nothing happens to it.
  if (!control) return;
  if (control.node().as<ui::node::Button>()) control.press();
  if (control.node().as<ui::node::Toggle>()) control.flip();
}

void styleEntry(GtkWidget* entry, const FieldPlace& place) {
  double inset = place.bezel ? render::textFieldInset : 0;
  gchar* css = g_strdup_printf(
      "entry { background: transparent; border: none; box-shadow: none; outline: none; min-height: 0;"
      " padding: 0 %gpx; margin: 0; font-family: \"%s\"; font-size: %gpx; }",
      inset, render::systemFamily, place.fontSize);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(entry), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context holds its own reference to the provider, so this one can be given up at
  // once.
  g_object_unref(provider);
  g_free(css);
}

// White stands in when the window has no colour of its own. Saving and restoring keeps the colour
// from becoming the source of whatever is drawn next.
void setBackground(cairo_t* cr, const appkit::Window& window, const appkit::Appearance& appearance) {
  cairo_save(cr);
  render::setSource(cr, window.backgroundColor().value_or(ui::Color::white()), appearance);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace vesk::live
