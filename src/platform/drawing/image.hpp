#pragma once

#include <functional>
#include <string>

#include "platform/drawing/geometry.hpp"

namespace vesk::appkit {

// An image drawn on demand: AppKit calls the drawing handler, with the
// destination rectangle, each time it draws the image, into the graphics
// context that is current then (ui::GraphicsContext::current()).
class Image {
 public:
  using DrawingHandler = std::function<bool(const Rect& destination)>;

  Image(Size size, bool flipped, DrawingHandler handler);

  Size size() const { return size_; }
  bool isFlipped() const { return flipped_; }

  // A template image is drawn in the colour of where it stands (the menu bar's
  // own colour for the current appearance and state).
  bool isTemplate() const { return template_; }
  void setTemplate(bool value) { template_ = value; }

  const std::string& accessibilityDescription() const { return accessibilityDescription_; }
  void setAccessibilityDescription(std::string text) { accessibilityDescription_ = std::move(text); }

  // Runs the drawing handler for `destination`; false when it reports failure.
  bool draw(const Rect& destination) const;

 private:
  Size size_;
  bool flipped_;
  DrawingHandler handler_;
  bool template_ = false;
  std::string accessibilityDescription_;
};

}  // namespace vesk::appkit
