#pragma once

#include <filesystem>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "platform/drawing/appearance.hpp"
#include "platform/render/layout.hpp"

namespace vesk::render {

// The outline of a shape in a rectangle: rectangles, rounded rectangles with
// circular or continuous corners, capsules, circles and paths.
void addShape(cairo_t* cr, const ui::ShapeGeometry& shape, const ui::Rect& rect);

// Draws a laid-out tree with Cairo and Pango, its colours resolved for one
// appearance: shapes filled and stroked (inside strokes kept within the shape),
// text line by line as the layout broke it, canvases and images through their
// drawing routines, system symbols as our vector stand-ins, backgrounds,
// overlays, opacity, scale and shadows, and a scroll view's visible part with
// its indicator.
class Renderer {
 public:
  Renderer(cairo_t* cr, appkit::Appearance appearance);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  void draw(const Box& box);
  // Whether a text field's text (or placeholder) is drawn inside its bezel; a live
  // window leaves it to the real text entry placed over the field.
  void setDrawsFieldText(bool draws) { drawsFieldText_ = draws; }

 private:
  void drawLayer(const Box& box, std::size_t layer);
  void drawDecorations(const Box& box, std::size_t modifier);
  void drawShadowed(const Box& box, std::size_t layer, const ui::mod::Shadow& shadow);
  void drawElement(const Box& box);
  void drawText(const Box& box);
  void drawShape(const Box& box, const ui::node::Shape& shape);
  void drawCanvas(const Box& box, const ui::node::Canvas& canvas);
  void drawImage(const Box& box, const ui::node::Image& image);
  void drawSpinner(const Box& box);
  void drawScroll(const Box& box, const ui::node::Scroll& scroll);
  void drawTextField(const Box& box, const ui::node::TextField& field);
  void drawLine(const std::string& text, const ui::Font& font, double tracking, double x, double y);
  ui::Color foregroundOf(const Box& box) const;

  cairo_t* cr_;
  appkit::Appearance appearance_;
  PangoContext* pango_;
  bool drawsFieldText_ = true;
};

// An image surface of `size` points at `scale` pixels per point, drawn in
// points.
class Picture {
 public:
  explicit Picture(ui::Size size, double scale = 2);
  ~Picture();
  Picture(Picture&& other) noexcept;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  cairo_t* context() const { return cr_; }
  ui::Size size() const { return size_; }
  int pixelWidth() const;
  int pixelHeight() const;
  void fill(const ui::Color& color, const appkit::Appearance& appearance);
  // Throws std::runtime_error when the file cannot be written.
  void writePNG(const std::filesystem::path& path) const;

 private:
  ui::Size size_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

}  // namespace vesk::render
