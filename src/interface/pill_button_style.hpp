#pragma once

#include <functional>

#include "platform/ui/view.hpp"

namespace vesk {

// The kit's capsule button: five colour kinds, three sizes, optionally as wide
// as offered. It follows hover, press, keyboard focus and the enabled state.
class PillButtonStyle : public ui::ButtonStyle {
 public:
  enum class Kind { primary, secondary, outline, ghost, destructive };
  enum class Size { large, regular, small };

  explicit PillButtonStyle(Kind kind = Kind::primary, Size size = Size::regular, bool wide = false)
      : kind(kind), size(size), wide(wide) {}

  ui::View makeBody(const ui::ButtonConfiguration& configuration, const ui::Environment& environment) const override;

  static double height(Size size);
  static double fontSize(Size size);
  static double horizontalPadding(Size size);
  static const ui::Color& labelColor(Kind kind);
  // The capsule's fill at rest or while active (pressed, or hovered while enabled).
  static ui::Color fill(Kind kind, bool active);

  Kind kind;
  Size size;
  bool wide;
};

// A button drawn as a pill, with a fixed (localizable) label.
ui::View pillButton(const ui::LocalizedString& title, PillButtonStyle::Kind kind, PillButtonStyle::Size size,
                    std::function<void()> action, bool wide = false);

// The keyboard focus ring: 2 points of Kit::ring standing 3 points outside a
// capsule, drawn over it without changing its layout.
ui::View focusRing();

// The kit's on/off switch: a 40 by 24 track with a sliding knob. It draws no
// label of its own; assistive technologies see a toggle named by its label.
class KitSwitchStyle : public ui::ToggleStyle {
 public:
  KitSwitchStyle() = default;
  ui::View makeBody(const ui::ToggleConfiguration& configuration, const ui::Environment& environment) const override;

  // The track as it shows for a value in an environment.
  static ui::View track(bool on, bool enabled, bool focused, ui::ColorScheme scheme);
  static ui::Color trackColor(bool on, ui::ColorScheme scheme);
  static ui::Color knobColor(bool on, ui::ColorScheme scheme);
};

// A kit switch that shows `isOn` and reports a turn through `changed`, never
// holding a value of its own; named `label` for assistive technologies.
ui::View kitSwitch(const ui::LocalizedString& label, std::function<bool()> isOn, std::function<void(bool)> changed);

}  // namespace vesk
