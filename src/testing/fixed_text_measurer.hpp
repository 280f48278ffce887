#pragma once

#include <string_view>

#include "platform/ui/text_measure.hpp"

namespace vesk::ui {

// Every character the same width (`advance` times the font size), lines 1.2
// times the font size high.
class FixedTextMeasurer : public TextMeasurer {
 public:
  explicit FixedTextMeasurer(double advance = 0.5) : advance_(advance) {}
  double width(std::string_view text, const Font& font, double tracking = 0) const override;
  double lineHeight(const Font& font) const override;

 private:
  double advance_;
};

}  // namespace vesk::ui
