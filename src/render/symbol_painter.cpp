/*
 * A symbol's name is looked up and its shape drawn with cairo paths inside the frame, in the
 * source colour the caller has set. Filled symbols go through cutOutDisc, which takes the mark as
 * a function drawing in a circle of radius 1; the others are stroked directly in frame
 * coordinates. The helpers change line style, dash and source freely, because paintSymbol wraps
 * them in one cairo_save and cairo_restore.
 */
#include "render/symbol_painter.hpp"

#include <algorithm>
#include <numbers>

#include "platform/render/symbols.hpp"

namespace vesk::render {
namespace {

struct Point {
  double x;
  double y;
};

// Round caps reach half the width past a line's ends, which callers must allow for when they fit a
// shape into a frame.
void roundStrokes(cairo_t* cr, double width) {
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

// Only adds to the current path. Each call starts its own subpath, so several can share one
// cairo_stroke, as the arrow's shaft and head do.
void polyline(cairo_t* cr, std::initializer_list<Point> points) {
  bool first = true;
  for (const Point& p : points) {
    if (first) {
      cairo_move_to(cr, p.x, p.y);
    } else {
      cairo_line_to(cr, p.x, p.y);
    }
    first = false;
  }
}

// A disc with its mark knocked out, as the filled variants draw: the mark shows
// whatever lies beneath. The mark is drawn in units of the disc's radius around
// its centre.
template <typename Mark>
void cutOutDisc(cairo_t* cr, const ui::Rect& frame, Mark mark) {
  // A frame of 20 by 16 gives a radius of 7.84, a little inside the shorter side.
  double r = std::min(frame.width(), frame.height()) / 2 * 0.98;
  // The group is a transparent layer of its own, so the CLEAR operator erases only the disc; drawn
  // straight to the target, it would erase the background too.
  cairo_push_group(cr);
  cairo_arc(cr, frame.midX(), frame.midY(), r, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_translate(cr, frame.midX(), frame.midY());
  cairo_scale(cr, r, r);
  mark(cr);
  // Popping also restores the state saved by the push, so the paint below runs with the earlier
  // operator and without the scaling.
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
}

void checkmark(cairo_t* cr) {
  roundStrokes(cr, 0.19);
  polyline(cr, {{-0.4, 0.02}, {-0.12, 0.33}, {0.4, -0.33}});
  cairo_stroke(cr);
}

void exclamationmark(cairo_t* cr) {
  roundStrokes(cr, 0.2);
  polyline(cr, {{0, -0.5}, {0, 0.1}});
  cairo_stroke(cr);
  // The stroke has cleared the path, so the dot is not joined to the stem. The stem's cap ends at
  // 0.2 and the dot begins at 0.31, which leaves a gap.
  cairo_arc(cr, 0, 0.43, 0.12, 0, 2 * std::numbers::pi);
  cairo_fill(cr);
}

void chevron(cairo_t* cr, const ui::Rect& frame, double stroke, bool down) {
  roundStrokes(cr, stroke);
  // The inset keeps the round caps inside the frame: a stroke of 2 in a 12 by 8 frame at the
  // origin, pointing down, runs (1,1), (6,7), (11,1).
  double half = stroke / 2;
  double top = frame.minY() + half;
  double bottom = frame.maxY() - half;
  double tips = down ? top : bottom;
  double point = down ? bottom : top;
  polyline(cr, {{frame.minX() + half, tips}, {frame.midX(), point}, {frame.maxX() - half, tips}});
  cairo_stroke(cr);
}

// The application tile, a rounded square, with an arrow coming down into it.
void arrowDownApp(cairo_t* cr, const ui::Rect& frame, double stroke) {
  // The stroke is taken off because half of it lies outside the path: a 20 by 20 frame with stroke
  // 2 gives side 16 and an outer width of 18.
  double side = std::min(frame.width(), frame.height()) * 0.9 - stroke;
  double left = frame.midX() - side / 2;
  double top = frame.midY() - side / 2;
  double r = side * 0.24;
  roundStrokes(cr, stroke);
  // Four quarter arcs run clockwise from the top right; cairo joins them with the straight sides,
  // and closing the path adds the top one.
  cairo_new_sub_path(cr);
  cairo_arc(cr, left + side - r, top + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, left + side - r, top + side - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, left + r, top + side - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, left + r, top + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
  cairo_stroke(cr);

  double x = frame.midX();
  double arm = side * 0.2;
  double tip = frame.midY() + side * 0.22;
  polyline(cr, {{x, frame.midY() - side * 0.25}, {x, tip}});
  polyline(cr, {{x - arm, tip - arm}, {x, tip}, {x + arm, tip - arm}});
  cairo_stroke(cr);
}

void unknown(cairo_t* cr, const ui::Rect& frame) {
  const double dash[] = {2, 2};
  cairo_set_dash(cr, dash, 2, 0);
  cairo_set_line_width(cr, 1);
  // Half a unit inwards, the 1 wide line stays within the frame; the max keeps a frame smaller
  // than that from getting a negative size.
  cairo_rectangle(cr, frame.minX() + 0.5, frame.minY() + 0.5, std::max(0.0, frame.width() - 1),
                  std::max(0.0, frame.height() - 1));
  cairo_stroke(cr);
}

}  // namespace

void paintSymbol(cairo_t* cr, const std::string& name, const ui::Rect& frame, const ui::Font& font) {
  cairo_save(cr);
  cairo_new_path(cr);
  double stroke = symbolStroke(font);
  std::optional<Symbol> symbol = symbolNamed(name);
  if (!symbol) {
    unknown(cr, frame);
    cairo_restore(cr);
    return;
  }
  // There is no default, so a new Symbol needs its own case here or nothing is drawn for it.
  switch (*symbol) {
    case Symbol::checkmarkCircleFill: cutOutDisc(cr, frame, checkmark); break;
    case Symbol::exclamationmarkCircleFill: cutOutDisc(cr, frame, exclamationmark); break;
    case Symbol::chevronDown: chevron(cr, frame, stroke, true); break;
    case Symbol::chevronUp: chevron(cr, frame, stroke, false); break;
    case Symbol::arrowDownApp: arrowDownApp(cr, frame, stroke); break;
  }
  cairo_restore(cr);
}

}  // namespace vesk::render
