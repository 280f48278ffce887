/*
 * Translates paths, colours and stroke styles into Cairo calls, through free functions and through
 * a context object built on them. Geometry, line settings and transforms reach Cairo at once,
 * while the stroke and fill colours wait in members until a paint call resolves them for the
 * appearance. The one-shot stroke and fill take all they need as arguments and leave those stored
 * colours alone.
 */
#include "render/cairo_context.hpp"

namespace vesk::render {
namespace {

cairo_line_cap_t cairoCap(ui::LineCap cap) {
  switch (cap) {
    case ui::LineCap::round: return CAIRO_LINE_CAP_ROUND;
    case ui::LineCap::square: return CAIRO_LINE_CAP_SQUARE;
    case ui::LineCap::butt: break;
  }
  // Butt leaves the switch and lands here, as would a value outside the enumeration.
  return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t cairoJoin(ui::LineJoin join) {
  switch (join) {
    case ui::LineJoin::round: return CAIRO_LINE_JOIN_ROUND;
    case ui::LineJoin::bevel: return CAIRO_LINE_JOIN_BEVEL;
    case ui::LineJoin::miter: break;
  }
  return CAIRO_LINE_JOIN_MITER;
}

}  // namespace

// Points are transformed by the matrix in force as they are added, so a caller may undo a
// translation before painting. The segments join whatever path is already current; nothing is
// cleared first.
void appendPath(cairo_t* cr, const ui::Path& path) {
  for (const ui::Path::Element& e : path.elements()) {
    switch (e.op) {
      case ui::Path::Op::move: cairo_move_to(cr, e.to.x, e.to.y); break;
      case ui::Path::Op::line: cairo_line_to(cr, e.to.x, e.to.y); break;
      case ui::Path::Op::curve:
        cairo_curve_to(cr, e.control1.x, e.control1.y, e.control2.x, e.control2.y, e.to.x, e.to.y);
        break;
      case ui::Path::Op::close: cairo_close_path(cr); break;
    }
  }
}

void setSource(cairo_t* cr, const ui::Color& color, const appkit::Appearance& appearance) {
  ui::RGBA c = color.resolve(appearance);
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void applyStrokeStyle(cairo_t* cr, const ui::StrokeStyle& style) {
  // Cairo reads the width under the transform in force when the stroke is made, not when it is set
  // here.
  cairo_set_line_width(cr, style.lineWidth);
  cairo_set_line_cap(cr, cairoCap(style.lineCap));
  cairo_set_line_join(cr, cairoJoin(style.lineJoin));
  cairo_set_miter_limit(cr, style.miterLimit);
}

void CairoGraphicsContext::saveState() { cairo_save(cr_); }
void CairoGraphicsContext::restoreState() { cairo_restore(cr_); }
void CairoGraphicsContext::translate(double dx, double dy) { cairo_translate(cr_, dx, dy); }
void CairoGraphicsContext::scale(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void CairoGraphicsContext::addPath(const ui::Path& path) { appendPath(cr_, path); }
void CairoGraphicsContext::setLineWidth(double width) { cairo_set_line_width(cr_, width); }
void CairoGraphicsContext::setLineCap(ui::LineCap cap) { cairo_set_line_cap(cr_, cairoCap(cap)); }
void CairoGraphicsContext::setLineJoin(ui::LineJoin join) { cairo_set_line_join(cr_, cairoJoin(join)); }
void CairoGraphicsContext::setMiterLimit(double limit) { cairo_set_miter_limit(cr_, limit); }
void CairoGraphicsContext::setStrokeColor(const ui::Color& color) { strokeColor_ = color; }
void CairoGraphicsContext::setFillColor(const ui::Color& color) { fillColor_ = color; }

// As on the Mac, painting the current path uses it up.
void CairoGraphicsContext::strokePath() {
  // Black stands in until a stroke colour has been set.
  setSource(cr_, strokeColor_.value_or(ui::Color::black()), appearance_);
  cairo_stroke(cr_);
}

void CairoGraphicsContext::fillPath() {
  setSource(cr_, fillColor_.value_or(ui::Color::black()), appearance_);
  cairo_fill(cr_);
}

void CairoGraphicsContext::stroke(const ui::Path& path, const ui::Color& color, const ui::StrokeStyle& style) {
  cairo_save(cr_);
  // The current path is not part of what cairo_save keeps, so earlier segments must be dropped
  // here or they would be stroked too.
  cairo_new_path(cr_);
  appendPath(cr_, path);
  applyStrokeStyle(cr_, style);
  setSource(cr_, color, appearance_);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void CairoGraphicsContext::fill(const ui::Path& path, const ui::Color& color) {
  cairo_save(cr_);
  cairo_new_path(cr_);
  appendPath(cr_, path);
  setSource(cr_, color, appearance_);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

}  // namespace vesk::render
