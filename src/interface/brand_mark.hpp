#pragma once

#include <memory>

#include "platform/drawing/image.hpp"
#include "platform/ui/graphics.hpp"
#include "platform/ui/view.hpp"

namespace vesk {

// The application's mark: the ear glyph stroked in white on a rounded square of
// Kit::brand, `size` points on a side. Silent to assistive technologies.
struct BrandMark {
  double size = 64;

  // The glyph, one closed curve in a 128 by 128 design box (y grows downwards).
  static const ui::Path& ear();
  // The point of the glyph that both drawings put at the centre of their square.
  static constexpr ui::Point centre{63.7, 65.6};

  // The glyph alone, as the status item's template image, `points` on a side.
  static std::shared_ptr<appkit::Image> menuBarImage(double points = 18);

  ui::View body() const;
  operator ui::View() const { return body(); }
};

}  // namespace vesk
