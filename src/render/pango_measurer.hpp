#pragma once

#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include <pango/pangocairo.h>

#include "platform/ui/text_measure.hpp"

namespace vesk::render {

// The typeface that stands in for the system font, in its weights.
inline constexpr const char* systemFamily = "Inter";

// A font description for a font of the views; the caller frees it.
PangoFontDescription* fontDescription(const ui::Font& font);

// A one-line layout of `text` in `font` with `tracking` points between letters.
PangoLayout* makeLayout(PangoContext* context, std::string_view text, const ui::Font& font, double tracking);

// Font options that keep glyph advances independent of the drawing scale, so a
// text measured at one point per unit draws as wide at two pixels per point.
cairo_font_options_t* linearFontOptions();

// Measures texts with Pango in the stand-in system font: the widths the
// renderer draws and the natural line height of each font.
class PangoTextMeasurer : public ui::TextMeasurer {
 public:
  PangoTextMeasurer();
  ~PangoTextMeasurer() override;
  PangoTextMeasurer(const PangoTextMeasurer&) = delete;
  PangoTextMeasurer& operator=(const PangoTextMeasurer&) = delete;

  double width(std::string_view text, const ui::Font& font, double tracking = 0) const override;
  double lineHeight(const ui::Font& font) const override;

 private:
  using Key = std::tuple<std::string, double, int, int, double>;
  static Key keyOf(std::string_view text, const ui::Font& font, double tracking);

  PangoContext* context_;
  mutable std::map<Key, double> widths_;
  mutable std::map<Key, double> lineHeights_;
};

}  // namespace vesk::render
