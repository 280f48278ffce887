#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/scoped_override.hpp"
#include "platform/drawing/geometry.hpp"
#include "platform/ui/view.hpp"

namespace vesk::ui {

// The one place that answers how large a text is. Layout questions (how wide a
// pill is, where a one-line status is cut) go through the current measurer; the
// renderer installs one over its font engine, tests use a fixed one
// (testing/fixed_text_measurer.hpp). Without either, every character counts
// half the font size wide and a line 1.2 times it high.
class TextMeasurer {
 public:
  virtual ~TextMeasurer();
  // The width of `text` on one line.
  virtual double width(std::string_view text, const Font& font, double tracking = 0) const = 0;
  // The natural height of one line.
  virtual double lineHeight(const Font& font) const = 0;
};

const TextMeasurer& textMeasurer();

// Puts a measurer in place for its scope.
class ScopedTextMeasurer {
 public:
  explicit ScopedTextMeasurer(std::shared_ptr<const TextMeasurer> measurer);

 private:
  ScopedOverride<std::shared_ptr<const TextMeasurer>> override_;
};

// `text` as it shows on one line of `width` points: whole when it fits, else
// cut at the end, between characters, with "…" in place of the rest.
std::string truncatedTail(std::string_view text, const Font& font, double width, double tracking = 0);

}  // namespace vesk::ui
