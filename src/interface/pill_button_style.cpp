/*
 * Draws the kit's capsule buttons and switches as styles that the UI library calls back with the
 * control's current configuration and environment. The static functions map kind, size, value and
 * colour scheme to measures and colours, and the makeBody methods assemble views from them. Both
 * controls share the capsule shape and the focus ring. Neither style keeps interaction state:
 * press, hover, focus and the switch's value come in with each call.
 */
#include "interface/pill_button_style.hpp"

#include "interface/kit.hpp"

namespace vesk {
namespace {

ui::Shape pillShape() { return ui::capsule(ui::CornerStyle::continuous); }

}  // namespace

double PillButtonStyle::height(Size size) {
  switch (size) {
    case Size::large: return 40;
    case Size::regular: return 32;
    case Size::small: return 28;
  }
  return 32;
}

double PillButtonStyle::fontSize(Size size) { return size == Size::small ? 13 : 14; }

double PillButtonStyle::horizontalPadding(Size size) { return size == Size::small ? 12 : 16; }

const ui::Color& PillButtonStyle::labelColor(Kind kind) {
  switch (kind) {
    case Kind::primary: return Kit::primaryForeground();
    case Kind::destructive: return Kit::alert();
    case Kind::secondary:
    case Kind::outline:
    case Kind::ghost: return Kit::foreground();
  }
  return Kit::foreground();
}

// Primary dims its own colour when active, while the other kinds all turn to the accent colour. At
// rest only secondary has a visible fill besides primary; outline, ghost and destructive are
// clear.
ui::Color PillButtonStyle::fill(Kind kind, bool active) {
  if (kind == Kind::primary) return active ? Kit::primary().opacity(0.85) : Kit::primary();
  if (active) return Kit::accent();
  return kind == Kind::secondary ? Kit::muted() : ui::Color::clear();
}

// The negative padding enlarges the capsule by 3 points on each side, so a 100 by 32 pill gets a
// 106 by 38 ring. The 2-point stroke lies inside that edge, which leaves a 1-point gap around the
// pill.
ui::View focusRing() { return pillShape().strokeBorder(Kit::ring(), 2).padding(-3); }

ui::View PillButtonStyle::makeBody(const ui::ButtonConfiguration& configuration,
                                   const ui::Environment& environment) const {
  bool enabled = environment.isEnabled;
  bool pressed = configuration.isPressed;
  // Hover counts only while the button is enabled, so a disabled one doesn't light up under the
  // pointer.
  bool active = pressed || (configuration.isHovered && enabled);

  ui::mod::Frame frame;
  // Equal minimum and maximum fix the height. The width follows the label and its padding unless
  // `wide` lets it grow.
  frame.minHeight = height(size);
  frame.maxHeight = height(size);
  if (wide) frame.maxWidth = ui::infinity;

  std::vector<ui::View> layers = {pillShape().fill(fill(kind, active))};
  if (kind == Kind::outline) layers.push_back(pillShape().strokeBorder(Kit::border(), 1));

  ui::View pill = configuration.label.font(ui::Font::system(fontSize(size), ui::Weight::medium))
                      .lineLimit(1)
                      .padding(ui::Edge::horizontal, horizontalPadding(size))
                      .frame(frame)
                      .foregroundColor(labelColor(kind))
                      .background(ui::zstack(layers));
  if (environment.isFocused) pill = pill.overlay(focusRing());
  // The capsule is the hit area, so the corners outside it don't take clicks. The library's own
  // focus effect is off because focusRing stands in for it. The animation is keyed to the press
  // alone; a change of hover or focus leaves its key as it was.
  return pill.contentShape(pillShape())
      .focusEffectDisabled()
      .opacity(enabled ? 1 : 0.5)
      .scaleEffect(pressed ? 0.98 : 1)
      .hoverTracking()
      .animation(ui::AnimationCurve::easeOut, 0.12, pressed ? "pressed" : "released")
      .component("Pill");
}

ui::View pillButton(const ui::LocalizedString& title, PillButtonStyle::Kind kind, PillButtonStyle::Size size,
                    std::function<void()> action, bool wide) {
  return ui::button(ui::text(title), std::move(action))
      .buttonStyle(std::make_shared<PillButtonStyle>(kind, size, wide));
}

// The scheme matters only for an off track, which is drawn at 80% of the input colour in the dark.
ui::Color KitSwitchStyle::trackColor(bool on, ui::ColorScheme scheme) {
  if (on) return Kit::primary();
  return scheme == ui::ColorScheme::dark ? Kit::input().opacity(0.8) : Kit::input();
}

// In the light scheme the knob has the background colour either way; in the dark it changes with
// the value, to contrast with the track under it.
ui::Color KitSwitchStyle::knobColor(bool on, ui::ColorScheme scheme) {
  bool dark = scheme == ui::ColorScheme::dark;
  if (on) return dark ? Kit::primaryForeground() : Kit::background();
  return dark ? Kit::foreground() : Kit::background();
}

ui::View KitSwitchStyle::track(bool on, bool enabled, bool focused, ui::ColorScheme scheme) {
  // A 20-point knob with 2 points of padding is 24 high, just the track's height. Moving from
  // leading to trailing alignment slides it 40 - 24 = 16 points.
  ui::View knob = ui::circle()
                      .fill(knobColor(on, scheme))
                      .frame(20, 20)
                      .shadow(ui::Color::black().opacity(0.18), 1.5, 0, 1)
                      .padding(2);
  ui::View track = ui::zstack({pillShape().fill(trackColor(on, scheme)), knob},
                              on ? ui::Alignment::trailing : ui::Alignment::leading)
                       .frame(40, 24);
  if (focused) track = track.overlay(focusRing());
  return track.contentShape(pillShape())
      .opacity(enabled ? 1 : 0.5)
      .animation(ui::AnimationCurve::easeOut, 0.15, on ? "on" : "off")
      .component("KitSwitchTrack");
}

ui::View KitSwitchStyle::makeBody(const ui::ToggleConfiguration& configuration,
                                  const ui::Environment& environment) const {
  ui::Binding<bool> isOn = configuration.isOn;
  bool on = isOn.get();
  std::string label = ui::firstTextOf(configuration.label).value_or("");
  // The click reads the value afresh instead of using `on`, which was read when the view was
  // drawn. A plain button style keeps the track's look, and accessibilityToggle presents the
  // button as a toggle with the label's first text, or an empty name when the label has none.
  return ui::button(track(on, environment.isEnabled, environment.isFocused, environment.colorScheme),
                    [isOn] { isOn.set(!isOn.get()); })
      .buttonStyle(std::make_shared<ui::PlainButtonStyle>())
      .focusEffectDisabled()
      .accessibilityToggle(label, isOn)
      .component("KitSwitch");
}

ui::View kitSwitch(const ui::LocalizedString& label, std::function<bool()> isOn, std::function<void(bool)> changed) {
  // The style has no fields, so one instance serves all switches.
  static const auto style = std::make_shared<KitSwitchStyle>();
  ui::Binding<bool> binding{std::move(isOn), std::move(changed)};
  return ui::toggle(ui::text(label), binding).toggleStyle(style).labelsHidden().accessibilityLabel(label);
}

}  // namespace vesk
