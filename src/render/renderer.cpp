/*
 * Paints a laid-out box tree by recursion. Each box starts at its outermost modifier layer and
 * works inwards to the element, whose children begin the same process again. All steps share one
 * Cairo context, so transforms, clips and groups are opened and closed around the nested drawing
 * they apply to. Colours are resolved against the renderer's appearance just before painting.
 * Picture provides an image surface and a context scaled to points that such drawing can go to.
 */
#include "render/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "platform/ui/text_measure.hpp"
#include "render/cairo_context.hpp"
#include "render/pango_measurer.hpp"
#include "render/symbol_painter.hpp"

namespace vesk::render {
namespace {

namespace node = ui::node;
namespace mod = ui::mod;
using ui::Rect;
using ui::View;

// A corner of continuous curvature, as three cubic curves: each point is a
// distance back along the incoming edge and a distance on along the outgoing
// one, in corner radii. The corner starts 1.52866 radii before the corner point.
constexpr double cornerExtent = 1.52866483;
struct CornerPoint {
  double back;
  double on;
};
// Each row holds two control points and an end point; the start is the previous end. The table is
// symmetric: reading it backwards with the two distances swapped gives the same curve, so a change
// to one point needs its mirror changed too.
constexpr CornerPoint cornerCurves[3][3] = {
    {{1.08849323, 0}, {0.86840689, 0}, {0.66993427, 0.06549600}},
    {{0.37282400, 0.16189454}, {0.16189454, 0.37282400}, {0.06549600, 0.66993427}},
    {{0, 0.86840689}, {0, 1.08849323}, {0, cornerExtent}},
};

// Both directions are unit vectors along an axis, so distances along them can simply be added.
struct Corner {
  ui::Point at;
  ui::Point in;   // the direction of travel arriving at the corner
  ui::Point out;  // and leaving it
};

// For a corner at (100, 0) travelled right then down, with r = 10, the entry {1.52866, 0} gives
// about (84.7, 0) and the exit {0, 1.52866} about (100, 15.3).
ui::Point cornerPoint(const Corner& c, CornerPoint p, double r) {
  return {c.at.x - p.back * r * c.in.x + p.on * r * c.out.x, c.at.y - p.back * r * c.in.y + p.on * r * c.out.y};
}

void addContinuousRoundedRect(cairo_t* cr, const Rect& rect, double r) {
  const Corner corners[4] = {
      {{rect.maxX(), rect.minY()}, {1, 0}, {0, 1}},
      {{rect.maxX(), rect.maxY()}, {0, 1}, {-1, 0}},
      {{rect.minX(), rect.maxY()}, {-1, 0}, {0, -1}},
      {{rect.minX(), rect.minY()}, {0, -1}, {1, 0}},
  };
  // The outline starts where the last corner, the top left, ends. The first line is then the top
  // edge, and the final curve comes back to this point.
  ui::Point start = cornerPoint(corners[3], {0, cornerExtent}, r);
  cairo_move_to(cr, start.x, start.y);
  for (const Corner& corner : corners) {
    ui::Point entry = cornerPoint(corner, {cornerExtent, 0}, r);
    cairo_line_to(cr, entry.x, entry.y);
    for (const auto& curve : cornerCurves) {
      ui::Point c1 = cornerPoint(corner, curve[0], r);
      ui::Point c2 = cornerPoint(corner, curve[1], r);
      ui::Point to = cornerPoint(corner, curve[2], r);
      cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, to.x, to.y);
    }
  }
  cairo_close_path(cr);
}

void addCircularRoundedRect(cairo_t* cr, const Rect& rect, double r) {
  // Without a new sub-path, Cairo would draw a line from any current point to the start of the
  // first arc. The straight sides come from that same behaviour, between one arc and the next.
  cairo_new_sub_path(cr);
  cairo_arc(cr, rect.maxX() - r, rect.minY() + r, r, -std::numbers::pi / 2, 0);
  cairo_arc(cr, rect.maxX() - r, rect.maxY() - r, r, 0, std::numbers::pi / 2);
  cairo_arc(cr, rect.minX() + r, rect.maxY() - r, r, std::numbers::pi / 2, std::numbers::pi);
  cairo_arc(cr, rect.minX() + r, rect.minY() + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
  cairo_close_path(cr);
}

// Continuous corners need room for their longer curve; where a side is too
// short for it (a capsule), the corner is circular.
void addRoundedRect(cairo_t* cr, const Rect& rect, double r, ui::CornerStyle style) {
  double half = std::min(rect.width(), rect.height()) / 2;
  // A radius beyond half the shorter side would make neighbouring corners overlap.
  r = std::clamp(r, 0.0, half);
  if (r <= 0) {
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    return;
  }
  // With r = 10 the curve needs 15.3 points: a 100 by 40 rectangle has 20 on each half side and
  // gets it, while a 100 by 30 one has 15 and falls back to arcs.
  if (style == ui::CornerStyle::continuous && r * cornerExtent <= half) return addContinuousRoundedRect(cr, rect, r);
  addCircularRoundedRect(cr, rect, r);
}

// A negative amount grows the rectangle: by -5, a width of 20 becomes 30 and the origin moves 5 up
// and left. Sizes stop at zero when shrinking, though the origin still moves by the full amount.
Rect inset(const Rect& rect, double by) {
  return Rect{{rect.minX() + by, rect.minY() + by},
              {std::max(0.0, rect.width() - 2 * by), std::max(0.0, rect.height() - 2 * by)}};
}

bool isClear(const ui::Color& color, const appkit::Appearance& appearance) {
  return color.resolve(appearance).alpha <= 0;
}

// A Gaussian blur of an 8-bit alpha image, in place, in both directions.
void blurAlpha(unsigned char* data, int width, int height, int stride, double sigma) {
  // A zero sigma would divide by zero in the kernel; returning leaves the image sharp.
  if (sigma <= 0) return;
  // At three sigma the weight has dropped to about 1% of the centre's, so the rest is cut off. A
  // sigma of 2 gives a radius of 6 and 13 weights.
  int radius = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> kernel(2 * radius + 1);
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) sum += kernel[i + radius] = std::exp(-(i * i) / (2 * sigma * sigma));
  // Weights that add up to 1 keep the value of evenly covered areas.
  for (double& k : kernel) k /= sum;

  // Results are collected here because the pixels of a line are still being read as neighbours
  // while it is worked out. The longer side makes one buffer do for both passes.
  std::vector<double> line(std::max(width, height));
  auto pass = [&](int count, int length, auto at) {
    for (int c = 0; c < count; ++c) {
      for (int i = 0; i < length; ++i) {
        double v = 0;
        for (int k = -radius; k <= radius; ++k) {
          int j = i + k;
          // Positions outside the image count as transparent, so coverage fades towards its edges.
          if (j >= 0 && j < length) v += kernel[k + radius] * at(c, j);
        }
        line[i] = v;
      }
      for (int i = 0; i < length; ++i) at(c, i) = static_cast<unsigned char>(std::clamp(line[i], 0.0, 255.0));
    }
  };
  // A Gaussian can be split into a pass along rows and one along columns: with 13 weights that is
  // 26 reads per pixel instead of 169. The stride, not the width, steps between rows, since Cairo
  // may pad them.
  pass(height, width, [&](int y, int x) -> unsigned char& { return data[y * stride + x]; });
  pass(width, height, [&](int x, int y) -> unsigned char& { return data[y * stride + x]; });
}

// Measures how long one horizontal unit becomes in device pixels, which also holds under rotation.
// The vertical scale is taken to be the same.
double deviceScale(cairo_t* cr) {
  double dx = 1;
  double dy = 0;
  cairo_user_to_device_distance(cr, &dx, &dy);
  return std::hypot(dx, dy);
}

const View::Modifier* modifierAt(const Box& box, std::size_t layer) {
  const auto& modifiers = box.node->view.modifiers();
  // Layer 0 is the bare element, and layer n belongs to modifier n - 1. An index past the
  // modifiers also gives null, which makes drawLayer draw the element.
  return layer == 0 || layer > modifiers.size() ? nullptr : &modifiers[layer - 1];
}

}  // namespace

// Only adds to the current path; clearing it beforehand and painting it afterwards are up to the
// caller.
void addShape(cairo_t* cr, const ui::ShapeGeometry& shape, const Rect& rect) {
  using Kind = ui::ShapeGeometry::Kind;
  switch (shape.kind) {
    case Kind::rectangle: cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height()); return;
    case Kind::roundedRectangle: return addRoundedRect(cr, rect, shape.cornerRadius, shape.style);
    case Kind::capsule: return addRoundedRect(cr, rect, std::min(rect.width(), rect.height()) / 2, shape.style);
    case Kind::circle:
      cairo_new_sub_path(cr);
      cairo_arc(cr, rect.midX(), rect.midY(), std::min(rect.width(), rect.height()) / 2, 0, 2 * std::numbers::pi);
      cairo_close_path(cr);
      return;
    case Kind::path:
      if (!shape.path) return;
      // Path coordinates count from the rectangle's corner and are not scaled to its size. The
      // restore takes back the translation but not the path, which Cairo keeps outside its saved
      // state.
      cairo_save(cr);
      cairo_translate(cr, rect.minX(), rect.minY());
      appendPath(cr, *shape.path);
      cairo_restore(cr);
      return;
  }
}

// No reference is taken on the Cairo context, so it must outlive the renderer; the Pango context
// is owned. The font options are those of PangoTextMeasurer, so text is drawn with the advances it
// was measured with.
Renderer::Renderer(cairo_t* cr, appkit::Appearance appearance)
    : cr_(cr), appearance_(std::move(appearance)), pango_(pango_cairo_create_context(cr)) {
  cairo_font_options_t* options = linearFontOptions();
  pango_cairo_context_set_font_options(pango_, options);
  cairo_font_options_destroy(options);
}

Renderer::~Renderer() { g_object_unref(pango_); }

// With three layers this starts at layer 2, the last modifier applied, which encloses everything
// before it.
void Renderer::draw(const Box& box) { drawLayer(box, box.layers.size() - 1); }

// Handles one modifier and recurses to the layer below. The value layer - 1 serves twice: as this
// modifier's index for finding its decorations, and as the number of the layer inside it.
void Renderer::drawLayer(const Box& box, std::size_t layer) {
  const View::Modifier* m = modifierAt(box, layer);
  if (!m) return drawElement(box);
  if (std::holds_alternative<mod::Background>(*m)) {
    drawDecorations(box, layer - 1);
    return drawLayer(box, layer - 1);
  }
  if (std::holds_alternative<mod::Overlay>(*m)) {
    drawLayer(box, layer - 1);
    return drawDecorations(box, layer - 1);
  }
  if (auto* opacity = std::get_if<mod::Opacity>(m); opacity && opacity->value < 1) {
    // Fading the content as one group keeps overlapping parts from showing through each other: at
    // 0.5, two overlapping opaque shapes cover 50% where they meet, not 75%.
    cairo_push_group(cr_);
    drawLayer(box, layer - 1);
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, std::max(0.0, opacity->value));
    return;
  }
  if (auto* scale = std::get_if<mod::Scale>(m); scale && scale->value != 1) {
    Rect r = box.layers[layer];
    cairo_save(cr_);
    // Scales about the middle of the layer, since the last translation acts on points first. With
    // the centre at x = 50 and a scale of 2, x = 60 lands at 70. The frames in the box stay as
    // laid out.
    cairo_translate(cr_, r.midX(), r.midY());
    cairo_scale(cr_, scale->value, scale->value);
    cairo_translate(cr_, -r.midX(), -r.midY());
    drawLayer(box, layer - 1);
    cairo_restore(cr_);
    return;
  }
  if (auto* shadow = std::get_if<mod::Shadow>(m)) return drawShadowed(box, layer, *shadow);
  // Modifiers without a drawing effect of their own here pass straight through, as do an opacity
  // of 1 or more and a scale of 1.
  drawLayer(box, layer - 1);
}

void Renderer::drawDecorations(const Box& box, std::size_t modifier) {
  for (const Box::Decoration& decoration : box.decorations) {
    // The box keeps the decorations of all its modifiers in one list, so those of other layers are
    // skipped. Matching ones are painted in list order, later over earlier.
    if (decoration.modifier != modifier) continue;
    for (const Box& b : decoration.box) draw(b);
  }
}

// The content once into a group, its alpha blurred and offset as the shadow,
// then the content over it.
void Renderer::drawShadowed(const Box& box, std::size_t layer, const mod::Shadow& shadow) {
  // A radius of 4 with an offset of (0, 2) reaches 12 + 0 + 2 + 2 = 16 points. The clip made from
  // it limits the size of the group, and therefore the blur's work, but it also cuts content
  // painted further out.
  double reach = 3 * shadow.radius + std::abs(shadow.x) + std::abs(shadow.y) + 2;
  Rect area = inset(box.layers[layer], -reach);
  cairo_save(cr_);
  cairo_rectangle(cr_, area.minX(), area.minY(), area.width(), area.height());
  cairo_clip(cr_);
  cairo_push_group_with_content(cr_, CAIRO_CONTENT_COLOR_ALPHA);
  drawLayer(box, layer - 1);
  cairo_pattern_t* content = cairo_pop_group(cr_);

  cairo_surface_t* group = nullptr;
  // The blur needs direct access to pixels. On a surface of another type the shadow is left out
  // and the content is still painted below.
  if (cairo_pattern_get_surface(content, &group) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_get_type(group) == CAIRO_SURFACE_TYPE_IMAGE) {
    cairo_surface_flush(group);
    int width = cairo_image_surface_get_width(group);
    int height = cairo_image_surface_get_height(group);
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* copy = cairo_create(mask);
    cairo_set_source_surface(copy, group, 0, 0);
    cairo_paint(copy);
    cairo_destroy(copy);
    // Cairo must finish pending drawing before the pixels are touched directly, and must be told
    // afterwards that they changed.
    cairo_surface_flush(mask);
    blurAlpha(cairo_image_surface_get_data(mask), width, height, cairo_image_surface_get_stride(mask),
              shadow.radius / 2 * deviceScale(cr_));
    cairo_surface_mark_dirty(mask);
    double ox = 0;
    double oy = 0;
    cairo_surface_get_device_offset(group, &ox, &oy);
    cairo_surface_set_device_offset(mask, ox, oy);

    cairo_pattern_t* maskPattern = cairo_pattern_create_for_surface(mask);
    cairo_matrix_t matrix;
    cairo_pattern_get_matrix(content, &matrix);
    cairo_pattern_set_matrix(maskPattern, &matrix);
    cairo_save(cr_);
    // The mask is placed by the transform in force when cairo_mask runs, so the offset has to be
    // applied before it.
    cairo_translate(cr_, shadow.x, shadow.y);
    setSource(cr_, shadow.color, appearance_);
    cairo_mask(cr_, maskPattern);
    cairo_restore(cr_);
    cairo_pattern_destroy(maskPattern);
    cairo_surface_destroy(mask);
  }
  cairo_set_source(cr_, content);
  cairo_paint(cr_);
  cairo_pattern_destroy(content);
  cairo_restore(cr_);
}

// The first matching kind decides, and those kinds do not go on to the generic child loop. A
// progress with a value is not a spinner, so it reaches that loop, as do kinds not named here.
void Renderer::drawElement(const Box& box) {
  const ui::HostNode& n = *box.node;
  if (n.as<node::Text>()) return drawText(box);
  if (auto* shape = n.as<node::Shape>()) return drawShape(box, *shape);
  if (auto* canvas = n.as<node::Canvas>()) return drawCanvas(box, *canvas);
  if (auto* image = n.as<node::Image>()) return drawImage(box, *image);
  if (auto* progress = n.as<node::Progress>(); progress && !progress->value) return drawSpinner(box);
  if (auto* scroll = n.as<node::Scroll>()) return drawScroll(box, *scroll);
  if (auto* field = n.as<node::TextField>()) return drawTextField(box, *field);
  for (const Box& child : box.children) draw(child);
}

ui::Color Renderer::foregroundOf(const Box& box) const {
  if (box.style.foreground) return *box.style.foreground;
  // The platform's label colour.
  return appearance_.isDark() ? ui::Color::white().opacity(0.85) : ui::Color::black().opacity(0.85);
}

void Renderer::drawText(const Box& box) {
  Rect frame = box.elementFrame();
  // One source serves all lines, because drawLine leaves it unchanged.
  setSource(cr_, foregroundOf(box), appearance_);
  double top = frame.minY();
  for (const TextLine& line : box.text.lines) {
    double x = frame.minX();
    // In a frame of 100, a line of 60 starts 20 in when centred and 40 in when trailing; otherwise
    // it starts at the left edge.
    if (box.style.multilineAlignment == ui::TextAlignment::center) x += (frame.width() - line.width) / 2;
    if (box.style.multilineAlignment == ui::TextAlignment::trailing) x += frame.width() - line.width;
    drawLine(line.text, box.style.font, box.style.tracking, x, top);
    top += box.text.lineHeight + box.style.lineSpacing;
  }
}

// Paints in the source already set, with y as the top of the line rather than its baseline.
void Renderer::drawLine(const std::string& text, const ui::Font& font, double tracking, double x, double y) {
  // The layout follows the current transformation (scale effects, the picture's scale).
  pango_cairo_update_context(cr_, pango_);
  PangoLayout* layout = makeLayout(pango_, text, font, tracking);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout);
  g_object_unref(layout);
  // Drops the current point left by the move, so that later path calls do not connect to it.
  cairo_new_path(cr_);
}

// A text field shows its text, or its placeholder dimmed, on one line; the
// automatic style draws it in a bordered bezel.
void Renderer::drawTextField(const Box& box, const node::TextField& field) {
  Rect frame = box.elementFrame();
  bool bezel = box.style.textFieldStyle == ui::TextFieldStyle::automatic;
  bool dark = appearance_.isDark();
  double padding = 0;
  if (bezel) {
    padding = textFieldInset;
    cairo_new_path(cr_);
    // Half a point in, the one-point border, centred on its outline, stays within the frame.
    addRoundedRect(cr_, inset(frame, 0.5), 5, ui::CornerStyle::continuous);
    setSource(cr_, dark ? ui::Color::white().opacity(0.05) : ui::Color::white(), appearance_);
    // The path is kept for the border stroke that follows.
    cairo_fill_preserve(cr_);
    cairo_set_line_width(cr_, 1);
    setSource(cr_, dark ? ui::Color::white().opacity(0.15) : ui::Color::black().opacity(0.15), appearance_);
    cairo_stroke(cr_);
  }
  // The bezel is already painted at this point, so turning the text off leaves an empty field.
  if (!drawsFieldText_) return;
  // A field without a getter counts as empty and shows its placeholder.
  std::string value = field.text.get ? field.text.get() : std::string();
  bool placeholder = value.empty();
  const std::string& shown = placeholder ? field.placeholder : value;
  double room = std::max(0.0, frame.width() - 2 * padding);
  ui::Color colour = foregroundOf(box);
  if (placeholder) colour = colour.opacity(0.35);
  setSource(cr_, colour, appearance_);
  // Centres the line vertically: with the middle at 20 and a line height of 16, the text starts at
  // 12.
  double line = ui::textMeasurer().lineHeight(box.style.font);
  drawLine(ui::truncatedTail(shown, box.style.font, room, box.style.tracking), box.style.font, box.style.tracking,
           frame.minX() + padding, frame.midY() - line / 2);
}

void Renderer::drawShape(const Box& box, const node::Shape& shape) {
  Rect frame = box.elementFrame();
  cairo_new_path(cr_);
  if (shape.stroke) {
    const ui::Stroke& stroke = *shape.stroke;
    if (isClear(stroke.color, appearance_)) return;
    // A stroke border is the same stroke on the outline moved in by half its width.
    ui::ShapeGeometry geometry = shape.geometry;
    Rect at = frame;
    if (stroke.inside) {
      // For a width of 4 and a radius of 10 in a 100 by 50 frame, the outline becomes 96 by 46
      // with radius 8, which puts the stroke's outer edge back on the frame. Capsules and circles
      // take their radius from the smaller rectangle.
      at = inset(frame, stroke.style.lineWidth / 2);
      geometry.cornerRadius = std::max(0.0, geometry.cornerRadius - stroke.style.lineWidth / 2);
    }
    addShape(cr_, geometry, at);
    applyStrokeStyle(cr_, stroke.style);
    setSource(cr_, stroke.color, appearance_);
    cairo_stroke(cr_);
    return;
  }
  // A shape with neither stroke nor fill is painted in the foreground colour.
  ui::Color color = shape.fill ? shape.fill->color : foregroundOf(box);
  if (isClear(color, appearance_)) return;
  addShape(cr_, shape.geometry, frame);
  bool evenOdd = shape.fill && shape.fill->evenOdd;
  cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_set_antialias(cr_, !shape.fill || shape.fill->antialiased ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  setSource(cr_, color, appearance_);
  cairo_fill(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
}

void Renderer::drawCanvas(const Box& box, const node::Canvas& canvas) {
  if (!canvas.draw) return;
  Rect frame = box.elementFrame();
  cairo_save(cr_);
  cairo_rectangle(cr_, frame.minX(), frame.minY(), frame.width(), frame.height());
  cairo_clip(cr_);
  // The handler draws from (0, 0), within a clip of its own frame; the restore undoes both along
  // with any line settings it changed.
  cairo_translate(cr_, frame.minX(), frame.minY());
  cairo_new_path(cr_);
  CairoGraphicsContext context(cr_, appearance_);
  // Declared after the context it refers to, so it is destroyed first.
  ui::ScopedGraphicsContext current(context);
  canvas.draw(context, frame.size);
  cairo_restore(cr_);
}

// An image of our own draws through its handler; a template image only lends
// its shape, painted in the foreground colour. A system symbol is our stand-in
// for it, in the foreground colour too.
void Renderer::drawImage(const Box& box, const node::Image& image) {
  Rect frame = box.elementFrame();
  if (!image.image) {
    if (image.systemName.empty()) return;
    setSource(cr_, foregroundOf(box), appearance_);
    return paintSymbol(cr_, image.systemName, frame, box.style.font);
  }
  bool tinted = image.image->isTemplate();
  cairo_save(cr_);
  // A template is drawn into a group of its own, because only its alpha is wanted afterwards.
  if (tinted) cairo_push_group(cr_);
  cairo_translate(cr_, frame.minX(), frame.minY());
  if (!image.image->isFlipped()) {
    // An unflipped image has y pointing up. Moving down by the height and mirroring puts its y = 0
    // at the frame's bottom: at height 20, y = 5 lands 15 below the top.
    cairo_translate(cr_, 0, frame.height());
    cairo_scale(cr_, 1, -1);
  }
  cairo_new_path(cr_);
  {
    CairoGraphicsContext context(cr_, appearance_);
    ui::ScopedGraphicsContext current(context);
    image.image->draw(Rect{{0, 0}, frame.size});
  }
  if (tinted) {
    // Popping the group also brings back the state from before it was pushed, so the shift and
    // mirroring no longer apply when the colour goes through the mask.
    cairo_pattern_t* shape = cairo_pop_group(cr_);
    setSource(cr_, foregroundOf(box), appearance_);
    cairo_mask(cr_, shape);
    cairo_pattern_destroy(shape);
  }
  cairo_restore(cr_);
}

// The platform's indeterminate spinner, as it stands at one moment: twelve
// spokes fading round the circle.
void Renderer::drawSpinner(const Box& box) {
  Rect frame = box.elementFrame();
  double side = std::min(frame.width(), frame.height());
  // All measures follow the shorter side: for 20 points the spokes run from 4.4 to 9.2 from the
  // centre and are 1.8 thick.
  double outer = side / 2 - side * 0.04;
  double inner = side * 0.22;
  ui::Color spoke = appearance_.isDark() ? ui::Color::white() : ui::Color::black();
  cairo_save(cr_);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr_, side * 0.09);
  for (int i = 0; i < 12; ++i) {
    double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 6;
    // Spoke 0, at the top, has 0.7. The next one clockwise drops to 0.15, and each after it gains
    // 0.05 up to 0.65 at spoke 11.
    double alpha = 0.7 - 0.05 * ((12 - i) % 12);
    cairo_move_to(cr_, frame.midX() + inner * std::cos(angle), frame.midY() + inner * std::sin(angle));
    cairo_line_to(cr_, frame.midX() + outer * std::cos(angle), frame.midY() + outer * std::sin(angle));
    setSource(cr_, spoke.opacity(alpha), appearance_);
    cairo_stroke(cr_);
  }
  cairo_restore(cr_);
}

void Renderer::drawScroll(const Box& box, const node::Scroll& scroll) {
  Rect frame = box.elementFrame();
  cairo_save(cr_);
  cairo_rectangle(cr_, frame.minX(), frame.minY(), frame.width(), frame.height());
  cairo_clip(cr_);
  // Child frames are in content coordinates, so an offset of 30 moves them up by 30. The restore
  // ends both shift and clip before the indicator is drawn.
  cairo_translate(cr_, 0, -box.scrollOffset);
  for (const Box& child : box.children) draw(child);
  cairo_restore(cr_);

  // Half a point of slack keeps small rounding differences from bringing up an indicator.
  bool scrolls = scroll.axis == ui::Axis::vertical && box.contentHeight > frame.height() + 0.5;
  if (!scroll.showsIndicators || !scrolls) return;
  // The overlay scroller's knob, at the position of the current offset.
  constexpr double inset = 3;
  constexpr double thickness = 6;
  double track = frame.height() - 2 * inset;
  // A 200-point view of 800 points of content has a track of 194 and a knob of 48.5. The minimum
  // of 24 keeps the knob visible over very long content.
  double length = std::max(24.0, track * frame.height() / box.contentHeight);
  double travel = box.contentHeight - frame.height();
  // The knob moves over the track less its own length, so it ends at the track's end at full
  // offset. In that example, offset 300 of 600 puts it 3 + 72.75 points below the top.
  double top = frame.minY() + inset + (travel > 0 ? (track - length) * box.scrollOffset / travel : 0);
  Rect knob{{frame.maxX() - inset - thickness, top}, {thickness, length}};
  cairo_new_path(cr_);
  addRoundedRect(cr_, knob, thickness / 2, ui::CornerStyle::circular);
  ui::Color colour = appearance_.isDark() ? ui::Color::white().opacity(0.45) : ui::Color::black().opacity(0.4);
  setSource(cr_, colour, appearance_);
  cairo_fill(cr_);
}

// Rounding up keeps a fractional last pixel: 100.3 points at scale 2 need 201 pixels. The context
// is made from the surface, so the surface member has to stay declared before it.
Picture::Picture(ui::Size size, double scale)
    : size_(size),
      surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(size.width * scale)),
                                          static_cast<int>(std::ceil(size.height * scale)))),
      cr_(cairo_create(surface_)) {
  cairo_scale(cr_, scale, scale);
}

Picture::~Picture() {
  // Both pointers are null in a picture that has been moved from.
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

Picture::Picture(Picture&& other) noexcept : size_(other.size_), surface_(other.surface_), cr_(other.cr_) {
  // Clearing the source's pointers keeps its destructor from releasing what this picture now owns.
  other.surface_ = nullptr;
  other.cr_ = nullptr;
}

int Picture::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int Picture::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

void Picture::fill(const ui::Color& color, const appkit::Appearance& appearance) {
  cairo_save(cr_);
  setSource(cr_, color, appearance);
  // Paints over what is there, so a translucent colour lets earlier drawing show through.
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void Picture::writePNG(const std::filesystem::path& path) const {
  cairo_surface_flush(surface_);
  // Cairo reports failure through a status, which becomes an exception here. An error the surface
  // has carried since its creation comes out at this point too.
  cairo_status_t status = cairo_surface_write_to_png(surface_, path.c_str());
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("couldn't write " + path.string() + ": " + cairo_status_to_string(status));
  }
}

}  // namespace vesk::render
