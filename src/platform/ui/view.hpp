#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/drawing/color.hpp"
#include "platform/drawing/image.hpp"
#include "platform/ui/graphics.hpp"
#include "platform/ui/localized.hpp"
#include "platform/ui/observable.hpp"

// The declarative views: a view is a value, a tree of nodes each with the
// modifiers applied to it in order (innermost first). Sizes, paddings, fonts and
// colours stay data on the nodes, so a layout pass and a renderer can read them;
// a Host (host.hpp) evaluates the tree with its environment and drives it.
namespace vesk::ui {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class FontDesign { standard, rounded, serif, monospaced };

struct Font {
  double size = 13;
  Weight weight = Weight::regular;
  FontDesign design = FontDesign::standard;
  static Font system(double size, Weight weight = Weight::regular, FontDesign design = FontDesign::standard) {
    return Font{size, weight, design};
  }
  bool operator==(const Font&) const = default;
};

enum class Axis { horizontal, vertical };
enum class Alignment { center, leading, trailing, top, bottom, topLeading, topTrailing, bottomLeading, bottomTrailing };
enum class TextAlignment { leading, center, trailing };
enum class TruncationMode { head, middle, tail };
enum class ControlSize { mini, small, regular, large };
enum class ColorScheme { light, dark };
enum class CornerStyle { circular, continuous };
enum class AnimationCurve { easeOut, easeInOut, linear };
enum class TextFieldStyle { automatic, plain };  // plain: no bezel of its own

// Edge sets for padding.
namespace Edge {
inline constexpr unsigned top = 1;
inline constexpr unsigned leading = 2;
inline constexpr unsigned bottom = 4;
inline constexpr unsigned trailing = 8;
inline constexpr unsigned horizontal = leading | trailing;
inline constexpr unsigned vertical = top | bottom;
inline constexpr unsigned all = horizontal | vertical;
}  // namespace Edge

struct EdgeInsets {
  double top = 0;
  double leading = 0;
  double bottom = 0;
  double trailing = 0;
  bool operator==(const EdgeInsets&) const = default;
};

struct ShapeGeometry {
  enum class Kind { rectangle, roundedRectangle, capsule, circle, path };
  Kind kind = Kind::rectangle;
  double cornerRadius = 0;
  CornerStyle style = CornerStyle::circular;
  std::shared_ptr<const Path> path;
  bool operator==(const ShapeGeometry& other) const {
    return kind == other.kind && cornerRadius == other.cornerRadius && style == other.style &&
           (path == other.path || (path && other.path && *path == *other.path));
  }
};

struct Fill {
  Color color;
  bool evenOdd = false;  // else non-zero winding
  bool antialiased = true;
};

struct Stroke {
  Color color;
  StrokeStyle style;
  bool inside = false;  // a stroke border: the line lies wholly within the shape
};

class View;
class ButtonStyle;
class ToggleStyle;

// The elements a view can be.
namespace node {
struct Empty {};
struct Stack {
  enum class Kind { vertical, horizontal, overlay };
  Kind kind = Kind::vertical;
  Alignment alignment = Alignment::center;
  std::optional<double> spacing;  // none: the platform's default
  std::vector<View> children;
};
struct Text {
  std::string string;                        // what shows
  std::optional<LocalizedString> localized;  // the key it came from, when it is a fixed text
};
struct Image {
  std::string systemName;                      // a named system symbol, or
  std::shared_ptr<const appkit::Image> image;  // an image of our own
};
struct Shape {
  ShapeGeometry geometry;
  std::optional<Fill> fill;  // none with no stroke either: filled with the foreground colour
  std::optional<Stroke> stroke;
};
struct Spacer {
  std::optional<double> minLength;
};
struct Button {
  std::vector<View> label;  // one view
  std::function<void()> action;
};
struct Toggle {
  std::vector<View> label;  // one view
  Binding<bool> isOn;
};
struct TextField {
  std::string placeholder;
  Binding<std::string> text;
  std::function<void()> onSubmit;
};
struct Progress {
  std::optional<double> value;  // none: an indeterminate spinner
};
struct Scroll {
  Axis axis = Axis::vertical;
  bool showsIndicators = true;
  std::vector<View> content;  // one view
};
struct Canvas {
  bool opaque = false;
  bool rendersAsynchronously = false;
  std::function<void(GraphicsContext&, Size)> draw;
};
// A part of the tree drawn from observable objects: the host evaluates `body`
// again after each announced change.
struct Observed {
  std::vector<std::shared_ptr<ObservableObject>> objects;
  std::function<View()> body;
};
}  // namespace node

// The modifiers a view can carry.
namespace mod {
struct Padding {
  EdgeInsets insets;
};
struct Frame {
  std::optional<double> width;
  std::optional<double> height;
  std::optional<double> minWidth;
  std::optional<double> maxWidth;
  std::optional<double> minHeight;
  std::optional<double> maxHeight;
  Alignment alignment = Alignment::center;
};
struct FixedSize {
  bool horizontal = true;
  bool vertical = true;
};
struct Font {
  ui::Font font;
};
struct LineSpacing {
  double value;
};
struct Tracking {
  double value;
};
struct ForegroundColor {
  Color color;
};
struct Background {
  std::shared_ptr<const View> view;
  Alignment alignment = Alignment::center;
};
struct Overlay {
  std::shared_ptr<const View> view;
  Alignment alignment = Alignment::center;
};
struct IgnoresSafeArea {};
struct Opacity {
  double value;
};
struct Scale {
  double value;  // uniform, about the centre
};
struct Shadow {
  Color color;
  double radius;
  double x;
  double y;  // downwards
};
struct Disabled {
  bool value;
};
struct AccessibilityLabel {
  std::string text;
};
struct AccessibilityHidden {
  bool value;
};
// Assistive technologies see a standard toggle bound to this value.
struct AccessibilityToggle {
  std::string label;
  Binding<bool> isOn;
};
struct KeyboardShortcut {
  enum class Kind { defaultAction, cancelAction, key };
  Kind kind;
  std::string key;
  std::uint64_t modifiers = 0;
  // The window's default button (Return) and its cancel button (Escape).
  static KeyboardShortcut defaultAction() { return {Kind::defaultAction, "", 0}; }
  static KeyboardShortcut cancelAction() { return {Kind::cancelAction, "", 0}; }
};
struct LineLimit {
  std::optional<int> lines;
};
struct Truncation {
  TruncationMode mode;
};
struct MultilineAlignment {
  TextAlignment alignment;
};
struct ContentShape {
  ShapeGeometry shape;
};
struct FocusEffectDisabled {};
struct Animation {
  AnimationCurve curve;
  double duration;  // seconds
  std::string key;  // the value the animation follows, as text
};
// The view writes the pointer's inside/outside state to its hover state.
struct HoverTracking {};
struct TextSelection {
  bool enabled;
};
struct LabelsHidden {};
struct ButtonStyling {
  std::shared_ptr<const ui::ButtonStyle> style;
};
struct ToggleStyling {
  std::shared_ptr<const ui::ToggleStyle> style;
};
struct ControlSizing {
  ControlSize size;
};
struct TextFieldStyling {
  TextFieldStyle style;
};
// Names the kit view that made this node ("KitRow", "StatusDot").
struct Component {
  std::string name;
};
}  // namespace mod

class Shape;

class View {
 public:
  using Element =
      std::variant<node::Empty, node::Stack, node::Text, node::Image, node::Shape, node::Spacer, node::Button,
                   node::Toggle, node::TextField, node::Progress, node::Scroll, node::Canvas, node::Observed>;
  using Modifier =
      std::variant<mod::Padding, mod::Frame, mod::FixedSize, mod::Font, mod::LineSpacing, mod::Tracking,
                   mod::ForegroundColor, mod::Background, mod::Overlay, mod::IgnoresSafeArea, mod::Opacity, mod::Scale,
                   mod::Shadow, mod::Disabled, mod::AccessibilityLabel, mod::AccessibilityHidden,
                   mod::AccessibilityToggle, mod::KeyboardShortcut, mod::LineLimit, mod::Truncation,
                   mod::MultilineAlignment, mod::ContentShape, mod::FocusEffectDisabled, mod::Animation,
                   mod::HoverTracking, mod::TextSelection, mod::LabelsHidden, mod::ButtonStyling, mod::ToggleStyling,
                   mod::ControlSizing, mod::TextFieldStyling, mod::Component>;

  View();
  View(Element element);

  const Element& element() const { return element_; }
  const std::vector<Modifier>& modifiers() const { return modifiers_; }

  template <class N>
  const N* as() const {
    return std::get_if<N>(&element_);
  }
  // The outermost modifier of that kind, if any.
  template <class M>
  const M* modifier() const {
    for (auto it = modifiers_.rbegin(); it != modifiers_.rend(); ++it) {
      if (const M* m = std::get_if<M>(&*it)) return m;
    }
    return nullptr;
  }
  template <class M>
  std::vector<const M*> modifiersOf() const {
    std::vector<const M*> found;
    for (const Modifier& m : modifiers_) {
      if (const M* typed = std::get_if<M>(&m)) found.push_back(typed);
    }
    return found;
  }
  bool isEmpty() const { return std::holds_alternative<node::Empty>(element_) && modifiers_.empty(); }

  View modified(Modifier modifier) const;

  View padding(double length) const;
  View padding(unsigned edges, double length) const;
  View padding(EdgeInsets insets) const;
  View frame(mod::Frame frame) const;
  View frame(double width, double height, Alignment alignment = Alignment::center) const;
  View fixedSize(bool horizontal = true, bool vertical = true) const;
  View font(Font font) const;
  View lineSpacing(double value) const;
  View tracking(double value) const;
  View foregroundColor(Color color) const;
  View background(View view, Alignment alignment = Alignment::center) const;
  View overlay(View view, Alignment alignment = Alignment::center) const;
  View ignoresSafeArea() const;
  View opacity(double value) const;
  View scaleEffect(double value) const;
  View shadow(Color color, double radius, double x, double y) const;
  View disabled(bool value) const;
  View accessibilityLabel(const LocalizedString& label) const;
  View accessibilityHidden(bool value) const;
  View accessibilityToggle(std::string label, Binding<bool> isOn) const;
  View keyboardShortcut(mod::KeyboardShortcut shortcut) const;
  View lineLimit(std::optional<int> lines) const;
  View truncationMode(TruncationMode mode) const;
  View multilineTextAlignment(TextAlignment alignment) const;
  View contentShape(const Shape& shape) const;
  View focusEffectDisabled() const;
  View animation(AnimationCurve curve, double duration, std::string key) const;
  View hoverTracking() const;
  View textSelection(bool enabled) const;
  View labelsHidden() const;
  View buttonStyle(std::shared_ptr<const ButtonStyle> style) const;
  View toggleStyle(std::shared_ptr<const ToggleStyle> style) const;
  View controlSize(ControlSize size) const;
  View textFieldStyle(TextFieldStyle style) const;
  View component(std::string name) const;

 private:
  Element element_;
  std::vector<Modifier> modifiers_;
};

// A shape, to be filled or stroked into a view.
class Shape {
 public:
  explicit Shape(ShapeGeometry geometry) : geometry_(std::move(geometry)) {}
  const ShapeGeometry& geometry() const { return geometry_; }

  View fill(Color color, bool evenOdd = false, bool antialiased = true) const;
  // A stroke centred on the shape's edge.
  View stroke(Color color, StrokeStyle style) const;
  // A stroke that lies wholly within the shape.
  View strokeBorder(Color color, double lineWidth) const;
  // Filled with the foreground colour.
  operator View() const;

 private:
  ShapeGeometry geometry_;
};

Shape rectangle();
Shape roundedRectangle(double cornerRadius, CornerStyle style = CornerStyle::circular);
Shape capsule(CornerStyle style = CornerStyle::circular);
Shape circle();
Shape shapePath(Path path);

// What a view sees of where it is drawn.
struct Environment {
  bool isEnabled = true;
  bool isFocused = false;  // the control it belongs to has keyboard focus
  ColorScheme colorScheme = ColorScheme::light;
  ControlSize controlSize = ControlSize::regular;
  bool labelsHidden = false;
  std::shared_ptr<const ButtonStyle> buttonStyle;
  std::shared_ptr<const ToggleStyle> toggleStyle;
};

struct ButtonConfiguration {
  View label;
  bool isPressed = false;
  bool isHovered = false;  // the hover state of the view the style draws
};

class ButtonStyle {
 public:
  virtual ~ButtonStyle();
  virtual View makeBody(const ButtonConfiguration& configuration, const Environment& environment) const = 0;
};

// The label alone, without chrome of its own.
class PlainButtonStyle : public ButtonStyle {
 public:
  View makeBody(const ButtonConfiguration& configuration, const Environment& environment) const override;
};

// The label without a bezel; the platform tints it.
class BorderlessButtonStyle : public ButtonStyle {
 public:
  View makeBody(const ButtonConfiguration& configuration, const Environment& environment) const override;
};

// The platform's own push button.
class AutomaticButtonStyle : public ButtonStyle {
 public:
  View makeBody(const ButtonConfiguration& configuration, const Environment& environment) const override;
};

struct ToggleConfiguration {
  View label;
  Binding<bool> isOn;
};

class ToggleStyle {
 public:
  virtual ~ToggleStyle();
  virtual View makeBody(const ToggleConfiguration& configuration, const Environment& environment) const = 0;
};

// The platform's own switch: its label (unless hidden) and a switch that flips.
class SwitchToggleStyle : public ToggleStyle {
 public:
  View makeBody(const ToggleConfiguration& configuration, const Environment& environment) const override;
};

View empty();
View vstack(std::vector<View> children, Alignment alignment = Alignment::center,
            std::optional<double> spacing = std::nullopt);
View hstack(std::vector<View> children, Alignment alignment = Alignment::center,
            std::optional<double> spacing = std::nullopt);
View zstack(std::vector<View> children, Alignment alignment = Alignment::center);
// A fixed text, looked up in the localisation table.
View text(const LocalizedString& string);
// A text from data, shown as it is.
View verbatim(std::string string);
View systemImage(std::string name);
View image(std::shared_ptr<const appkit::Image> image);
View spacer(std::optional<double> minLength = std::nullopt);
View button(View label, std::function<void()> action);
View button(const LocalizedString& title, std::function<void()> action);
View toggle(View label, Binding<bool> isOn);
View toggle(const LocalizedString& title, Binding<bool> isOn);
View textField(const LocalizedString& placeholder, Binding<std::string> text, std::function<void()> onSubmit = {});
View progressView();
View scrollView(View content, Axis axis = Axis::vertical, bool showsIndicators = true);
View canvas(std::function<void(GraphicsContext&, Size)> draw, bool opaque = false, bool rendersAsynchronously = false);
View observe(std::vector<std::shared_ptr<ObservableObject>> objects, std::function<View()> body);

// The first text a view value shows, looking through stacks (a control's label).
std::optional<std::string> firstTextOf(const View& view);

}  // namespace vesk::ui
