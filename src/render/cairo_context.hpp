#pragma once

#include <optional>

#include <cairo.h>

#include "platform/drawing/appearance.hpp"
#include "platform/ui/graphics.hpp"

namespace vesk::render {

// Adds a path of the views to the current Cairo path.
void appendPath(cairo_t* cr, const ui::Path& path);
void setSource(cairo_t* cr, const ui::Color& color, const appkit::Appearance& appearance);
void applyStrokeStyle(cairo_t* cr, const ui::StrokeStyle& style);

// The drawing surface that canvases and image drawing handlers get: their calls
// go straight to Cairo, colours resolved for one appearance.
class CairoGraphicsContext : public ui::GraphicsContext {
 public:
  CairoGraphicsContext(cairo_t* cr, appkit::Appearance appearance) : cr_(cr), appearance_(std::move(appearance)) {}

  void saveState() override;
  void restoreState() override;
  void translate(double dx, double dy) override;
  void scale(double sx, double sy) override;
  void addPath(const ui::Path& path) override;
  void setLineWidth(double width) override;
  void setLineCap(ui::LineCap cap) override;
  void setLineJoin(ui::LineJoin join) override;
  void setMiterLimit(double limit) override;
  void setStrokeColor(const ui::Color& color) override;
  void setFillColor(const ui::Color& color) override;
  void strokePath() override;
  void fillPath() override;
  void stroke(const ui::Path& path, const ui::Color& color, const ui::StrokeStyle& style) override;
  void fill(const ui::Path& path, const ui::Color& color) override;

 private:
  cairo_t* cr_;
  appkit::Appearance appearance_;
  std::optional<ui::Color> strokeColor_;
  std::optional<ui::Color> fillColor_;
};

}  // namespace vesk::render
