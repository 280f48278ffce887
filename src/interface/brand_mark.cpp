/*
 * Strokes one shared outline in two ways: white on a coloured tile inside a view, and black as a
 * menu bar image. Both scale the 128-unit design box to the target and bring the glyph's centre to
 * the middle before stroking.
 */
#include "interface/brand_mark.hpp"

#include "interface/kit.hpp"

namespace vesk {
namespace {

ui::Path makeEar() {
  ui::Path path;
  path.move({30, 50});
  // Each curve names its end point first, then its two control points.
  path.curve({78, 28}, {39, 31}, {60, 22});
  path.curve({97, 70}, {92, 33}, {99, 50});
  path.curve({73, 105}, {95.5, 86}, {88, 105});
  path.curve({52, 82}, {62, 105}, {55, 95});
  path.curve({38, 53.5}, {50, 72}, {47, 59});
  path.curve({30, 50}, {35.4, 51.8}, {32.6, 50.7});
  // The last curve already ends at the start (30, 50); closing gives a join there instead of two
  // line caps.
  path.close();
  return path;
}

void drawTile(ui::GraphicsContext& context, ui::Size size) {
  // Scaling first keeps the later numbers in design units: at 64 points the factor is 0.5, so the
  // 11-unit line is 5.5 points wide.
  context.scale(size.width / 128, size.height / 128);
  context.translate(64 - BrandMark::centre.x, 64 - BrandMark::centre.y);
  ui::StrokeStyle style;
  style.lineWidth = 11;
  style.lineCap = ui::LineCap::round;
  style.lineJoin = ui::LineJoin::round;
  style.miterLimit = 10;
  context.stroke(BrandMark::ear(), ui::Color::white(), style);
}

bool drawMenuBarGlyph(const ui::Rect& rect) {
  ui::GraphicsContext* context = ui::GraphicsContext::current();
  if (!context) return false;
  // For 18 points this is about 0.166, which makes the 12-unit line about 2 points wide.
  double scale = rect.width() / 128 * 1.18;
  context->translate(rect.midX(), rect.midY());
  context->scale(scale, scale);
  context->translate(-BrandMark::centre.x, -BrandMark::centre.y);
  context->addPath(BrandMark::ear());
  context->setLineWidth(12);
  context->setLineCap(ui::LineCap::round);
  context->setLineJoin(ui::LineJoin::round);
  context->setStrokeColor(ui::Color::black());
  context->strokePath();
  return true;
}

}  // namespace

const ui::Path& BrandMark::ear() {
  static const ui::Path path = makeEar();
  return path;
}

std::shared_ptr<appkit::Image> BrandMark::menuBarImage(double points) {
  auto image = std::make_shared<appkit::Image>(ui::Size{points, points}, true, drawMenuBarGlyph);
  // The system colours a template image from its alpha alone, so the black stroke only marks
  // coverage.
  image->setTemplate(true);
  image->setAccessibilityDescription("Vesk");
  return image;
}

ui::View BrandMark::body() const {
  return ui::canvas(drawTile, false, false)
      .frame(size, size)
      .background(ui::roundedRectangle(0.225 * size, ui::CornerStyle::continuous).fill(Kit::brand()))
      .accessibilityHidden(true)
      .component("BrandMark");
}

}  // namespace vesk
