/*
 * Answers text sizes through one replaceable measurer and cuts a line to a width with it. The
 * measurer is held in a shared slot that starts with the estimate and that a scope object can
 * override, so the result of a cut depends on the measurer in place at the call.
 */
#include "platform/ui/text_measure.hpp"

#include <vector>

#include "platform/ui/characters.hpp"

namespace vesk::ui {
namespace {

// The estimate the layout makes while no font engine answers (without a display).
class EstimatingMeasurer : public TextMeasurer {
 public:
  double width(std::string_view text, const Font& font, double tracking) const override {
    return static_cast<double>(characterCount(text)) * (0.5 * font.size + tracking);
  }
  double lineHeight(const Font& font) const override { return 1.2 * font.size; }
};

std::shared_ptr<const TextMeasurer>& current() {
  static std::shared_ptr<const TextMeasurer> measurer = std::make_shared<EstimatingMeasurer>();
  return measurer;
}

}  // namespace

TextMeasurer::~TextMeasurer() = default;

const TextMeasurer& textMeasurer() { return *current(); }

ScopedTextMeasurer::ScopedTextMeasurer(std::shared_ptr<const TextMeasurer> measurer)
    : override_(current(), std::move(measurer)) {}

std::string truncatedTail(std::string_view text, const Font& font, double width, double tracking) {
  const TextMeasurer& measurer = textMeasurer();
  if (measurer.width(text, font, tracking) <= width) return std::string(text);
  const std::string ellipsis = "\u2026";
  std::vector<std::string_view> all = characters(text);
  std::string kept;
  for (std::string_view character : all) {
    std::string longer = kept + std::string(character);
    // The ellipsis is measured along with the text. With the estimate at size 10, "abcdef" in 20
    // points becomes "abc…": four characters of 5 each. A width too small for any character still
    // returns the ellipsis.
    if (measurer.width(longer + ellipsis, font, tracking) > width) break;
    kept = std::move(longer);
  }
  return kept + ellipsis;
}

}  // namespace vesk::ui
