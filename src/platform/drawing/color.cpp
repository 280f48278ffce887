/*
 * Represents colours as a shared immutable source plus an opacity factor of their own. Copies and
 * opacity changes keep pointing at the same source, which is what equality relies on. Components
 * are worked out only in resolve.
 */
#include "platform/drawing/color.hpp"

namespace vesk::ui {

struct Color::Source {
  std::string name;
  Provider provider;  // empty for a fixed colour
  RGBA fixed;
};

std::ostream& operator<<(std::ostream& out, const RGBA& c) {
  return out << "rgba(" << c.red << ", " << c.green << ", " << c.blue << ", " << c.alpha << ")";
}

Color Color::dynamic(std::string name, Provider provider) {
  return Color(std::make_shared<const Source>(Source{std::move(name), std::move(provider), {}}));
}

Color Color::srgb(double red, double green, double blue, double alpha) {
  return Color(std::make_shared<const Source>(Source{"", nullptr, RGBA{red, green, blue, alpha}}));
}

// 0xFF8000 gives red 255/255 = 1, green 128/255, about 0.502, and blue 0. Bits above the low 24
// are ignored.
Color Color::hex(std::uint32_t rgb, double alpha) {
  return srgb(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

const Color& Color::white() {
  static const Color color = srgb(1, 1, 1);
  return color;
}

const Color& Color::black() {
  static const Color color = srgb(0, 0, 0);
  return color;
}

const Color& Color::clear() {
  static const Color color = srgb(0, 0, 0, 0);
  return color;
}

RGBA Color::resolve(const appkit::Appearance& appearance) const {
  RGBA value = source_->provider ? source_->provider(appearance) : source_->fixed;
  // The factor scales the source's own alpha: 0.8 at opacity 0.5 resolves to 0.4. Nothing is
  // clamped.
  value.alpha *= opacity_;
  return value;
}

Color Color::opacity(double factor) const {
  Color result = *this;
  // Factors multiply, so 0.5 applied twice gives 0.25.
  result.opacity_ *= factor;
  return result;
}

bool Color::isDynamic() const { return static_cast<bool>(source_->provider); }

const std::string& Color::name() const { return source_->name; }

bool Color::sameSource(const Color& other) const {
  if (source_ == other.source_) return true;
  // Providers can't be compared, so dynamic colours match only by sharing a source; two dynamic()
  // calls with the same name differ.
  if (isDynamic() || other.isDynamic()) return false;
  return source_->fixed == other.source_->fixed;
}

// Black with alpha 0.5 and black().opacity(0.5) resolve alike but are not equal, because their
// sources differ.
bool Color::operator==(const Color& other) const { return sameSource(other) && opacity_ == other.opacity_; }

std::ostream& operator<<(std::ostream& out, const Color& color) {
  if (color.isDynamic()) {
    out << (color.name().empty() ? "dynamic" : color.name());
  } else {
    // A fixed colour ignores the appearance, so any would do. Opacity is taken out here because it
    // is printed below: white at half opacity reads "rgba(1, 1, 1, 1) at 0.5".
    out << color.withoutOpacity().resolve(appkit::Appearance::light());
  }
  if (color.opacityFactor() != 1) out << " at " << color.opacityFactor();
  return out;
}

}  // namespace vesk::ui
