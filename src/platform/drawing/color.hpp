#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "platform/drawing/appearance.hpp"

namespace vesk::ui {

// A colour with its components resolved for one appearance: sRGB, 0...1.
struct RGBA {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  bool operator==(const RGBA&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RGBA& c);

// A colour of the views. A dynamic colour resolves anew for each appearance it
// is drawn in; a fixed one is the same everywhere. Two colours are equal when
// they come from the same source (the same palette entry, or equal fixed
// components) at the same opacity.
class Color {
 public:
  using Provider = std::function<RGBA(const appkit::Appearance&)>;

  static Color dynamic(std::string name, Provider provider);
  static Color srgb(double red, double green, double blue, double alpha = 1);
  // 0xRRGGBB.
  static Color hex(std::uint32_t rgb, double alpha = 1);
  static const Color& white();
  static const Color& black();
  static const Color& clear();

  RGBA resolve(const appkit::Appearance& appearance) const;
  // The same colour drawn at `factor` of its alpha; the identity stays.
  Color opacity(double factor) const;
  double opacityFactor() const { return opacity_; }
  Color withoutOpacity() const {
    Color result = *this;
    result.opacity_ = 1;
    return result;
  }
  bool isDynamic() const;
  const std::string& name() const;
  // The same source, whatever the opacity.
  bool sameSource(const Color& other) const;

  bool operator==(const Color& other) const;

 private:
  struct Source;
  explicit Color(std::shared_ptr<const Source> source) : source_(std::move(source)) {}
  std::shared_ptr<const Source> source_;
  double opacity_ = 1;
};

std::ostream& operator<<(std::ostream& out, const Color& color);

}  // namespace vesk::ui
