/*
 * Computes text sizes by arithmetic alone: with the default advance, four characters at size 10
 * and tracking 1 measure 4 * (5 + 1) = 24.
 */
#include "testing/fixed_text_measurer.hpp"

#include "platform/ui/characters.hpp"

namespace vesk::ui {

double FixedTextMeasurer::width(std::string_view text, const Font& font, double tracking) const {
  double count = static_cast<double>(characterCount(text));
  return count * (advance_ * font.size + tracking);
}

double FixedTextMeasurer::lineHeight(const Font& font) const { return 1.2 * font.size; }

}  // namespace vesk::ui
