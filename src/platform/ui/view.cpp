/*
 * Builds the description of a view tree as plain values: each view is one element plus the list of
 * modifiers applied to it, in call order. The free functions and shapes make the elements, the
 * member functions add modifiers, and the styles compose both into the body of a button or toggle.
 * Nothing is measured or drawn here, and actions, bindings and drawing functions are only stored
 * for later calls. Localised strings are the exception: they are looked up while the view is being
 * built.
 */
#include "platform/ui/view.hpp"

namespace vesk::ui {

// A default view holds an Empty element rather than none, so code that inspects a view always
// finds an element.
View::View() : element_(node::Empty{}) {}

View::View(Element element) : element_(std::move(element)) {}

// Works on a copy, so one view can serve as the base of several variants. The new entry goes last:
// padding followed by background is stored in that order, and swapping the calls gives a different
// list.
View View::modified(Modifier modifier) const {
  View result = *this;
  result.modifiers_.push_back(std::move(modifier));
  return result;
}

View View::padding(double length) const { return padding(Edge::all, length); }

// The edges are bit flags: top | leading with 8 sets those two insets, and the others keep the
// default of EdgeInsets. The result is one modifier, however many edges are named.
View View::padding(unsigned edges, double length) const {
  EdgeInsets insets;
  if (edges & Edge::top) insets.top = length;
  if (edges & Edge::leading) insets.leading = length;
  if (edges & Edge::bottom) insets.bottom = length;
  if (edges & Edge::trailing) insets.trailing = length;
  return padding(insets);
}

View View::padding(EdgeInsets insets) const { return modified(mod::Padding{insets}); }
View View::frame(mod::Frame frame) const { return modified(frame); }

View View::frame(double width, double height, Alignment alignment) const {
  // Fields not set here keep their defaults, so this overload says nothing about them.
  mod::Frame frame;
  frame.width = width;
  frame.height = height;
  frame.alignment = alignment;
  return modified(frame);
}

View View::fixedSize(bool horizontal, bool vertical) const { return modified(mod::FixedSize{horizontal, vertical}); }
View View::font(Font font) const { return modified(mod::Font{font}); }
View View::lineSpacing(double value) const { return modified(mod::LineSpacing{value}); }
View View::tracking(double value) const { return modified(mod::Tracking{value}); }
View View::foregroundColor(Color color) const { return modified(mod::ForegroundColor{std::move(color)}); }

// The view behind is a whole tree of its own, held through a shared pointer to const. Copies made
// by later modifiers therefore share it instead of copying it again, and none of them can change
// it.
View View::background(View view, Alignment alignment) const {
  return modified(mod::Background{std::make_shared<const View>(std::move(view)), alignment});
}

View View::overlay(View view, Alignment alignment) const {
  return modified(mod::Overlay{std::make_shared<const View>(std::move(view)), alignment});
}

View View::ignoresSafeArea() const { return modified(mod::IgnoresSafeArea{}); }
View View::opacity(double value) const { return modified(mod::Opacity{value}); }
View View::scaleEffect(double value) const { return modified(mod::Scale{value}); }

View View::shadow(Color color, double radius, double x, double y) const {
  return modified(mod::Shadow{std::move(color), radius, x, y});
}

View View::disabled(bool value) const { return modified(mod::Disabled{value}); }

View View::accessibilityLabel(const LocalizedString& label) const {
  // Stored as the finished string: a table set later does not reach this label until the view is
  // built again.
  return modified(mod::AccessibilityLabel{label.resolved()});
}

View View::accessibilityHidden(bool value) const { return modified(mod::AccessibilityHidden{value}); }

// Unlike accessibilityLabel, this takes a plain string and does no lookup, so a caller who wants
// it translated resolves it first.
View View::accessibilityToggle(std::string label, Binding<bool> isOn) const {
  return modified(mod::AccessibilityToggle{std::move(label), std::move(isOn)});
}

View View::keyboardShortcut(mod::KeyboardShortcut shortcut) const { return modified(std::move(shortcut)); }
View View::lineLimit(std::optional<int> lines) const { return modified(mod::LineLimit{lines}); }
View View::truncationMode(TruncationMode mode) const { return modified(mod::Truncation{mode}); }

View View::multilineTextAlignment(TextAlignment alignment) const {
  return modified(mod::MultilineAlignment{alignment});
}

// Takes over the geometry alone; a shape has no colour or stroke until it is turned into a view.
View View::contentShape(const Shape& shape) const { return modified(mod::ContentShape{shape.geometry()}); }
View View::focusEffectDisabled() const { return modified(mod::FocusEffectDisabled{}); }

View View::animation(AnimationCurve curve, double duration, std::string key) const {
  return modified(mod::Animation{curve, duration, std::move(key)});
}

View View::hoverTracking() const { return modified(mod::HoverTracking{}); }
View View::textSelection(bool enabled) const { return modified(mod::TextSelection{enabled}); }
View View::labelsHidden() const { return modified(mod::LabelsHidden{}); }

// The style is shared by all copies of the view, hence the pointer to const: a style must not keep
// state for a single button.
View View::buttonStyle(std::shared_ptr<const ButtonStyle> style) const {
  return modified(mod::ButtonStyling{std::move(style)});
}

View View::toggleStyle(std::shared_ptr<const ToggleStyle> style) const {
  return modified(mod::ToggleStyling{std::move(style)});
}

View View::controlSize(ControlSize size) const { return modified(mod::ControlSizing{size}); }
View View::textFieldStyle(TextFieldStyle style) const { return modified(mod::TextFieldStyling{style}); }
View View::component(std::string name) const { return modified(mod::Component{std::move(name)}); }

View Shape::fill(Color color, bool evenOdd, bool antialiased) const {
  return View(node::Shape{geometry_, Fill{std::move(color), evenOdd, antialiased}, std::nullopt});
}

View Shape::stroke(Color color, StrokeStyle style) const {
  return View(node::Shape{geometry_, std::nullopt, Stroke{std::move(color), style, false}});
}

// Differs from stroke with the same line width only in the final flag, which is true here and
// false there.
View Shape::strokeBorder(Color color, double lineWidth) const {
  StrokeStyle style;
  style.lineWidth = lineWidth;
  return View(node::Shape{geometry_, std::nullopt, Stroke{std::move(color), style, true}});
}

// Lets a bare shape stand where a view is expected; the node then carries neither a fill nor a
// stroke.
Shape::operator View() const { return View(node::Shape{geometry_, std::nullopt, std::nullopt}); }

// The kind decides which of the other values matter: a rectangle has no use for the radius 0 or
// the null path, which only fill their places.
Shape rectangle() { return Shape(ShapeGeometry{ShapeGeometry::Kind::rectangle, 0, CornerStyle::circular, nullptr}); }

Shape roundedRectangle(double cornerRadius, CornerStyle style) {
  return Shape(ShapeGeometry{ShapeGeometry::Kind::roundedRectangle, cornerRadius, style, nullptr});
}

Shape capsule(CornerStyle style) { return Shape(ShapeGeometry{ShapeGeometry::Kind::capsule, 0, style, nullptr}); }
Shape circle() { return Shape(ShapeGeometry{ShapeGeometry::Kind::circle, 0, CornerStyle::circular, nullptr}); }

// The path moves into shared, constant storage, so copying the shape or its views does not copy
// the path.
Shape shapePath(Path path) {
  return Shape(ShapeGeometry{ShapeGeometry::Kind::path, 0, CornerStyle::circular,
                             std::make_shared<const Path>(std::move(path))});
}

ButtonStyle::~ButtonStyle() = default;
ToggleStyle::~ToggleStyle() = default;

View PlainButtonStyle::makeBody(const ButtonConfiguration& configuration, const Environment&) const {
  return configuration.label;
}

// The label comes back with a component name added, by which the host can find the node and tell
// it from a push button, whose body is otherwise built the same way.
View BorderlessButtonStyle::makeBody(const ButtonConfiguration& configuration, const Environment&) const {
  return configuration.label.component("BorderlessButton");
}

View AutomaticButtonStyle::makeBody(const ButtonConfiguration& configuration, const Environment&) const {
  return configuration.label.component("PushButton");
}

// The switch is itself a button, so flipping it takes the same route as pressing any other button.
// It keeps no state: the binding is the single place where the value lives.
View SwitchToggleStyle::makeBody(const ToggleConfiguration& configuration, const Environment& environment) const {
  // A copy of its own for the action to capture, since the action runs after this call, when the
  // configuration may be gone.
  Binding<bool> isOn = configuration.isOn;
  View control = button(empty().component("Switch"), [isOn] {
                   // Reads the value at the moment of the press, not when the body was made: if
                   // the binding then gives true, false is written, even if it gave false at build
                   // time.
                   isOn.set(!isOn.get());
                 }).buttonStyle(std::make_shared<PlainButtonStyle>());
  // Hidden labels leave the control alone, without the row and its spacer; otherwise the spacer
  // stands between label and control.
  if (environment.labelsHidden) return control;
  return hstack({configuration.label, spacer(), control});
}

View empty() { return View(); }

// A missing spacing is passed on as missing, which is not the same as a spacing of 0.
View vstack(std::vector<View> children, Alignment alignment, std::optional<double> spacing) {
  return View(node::Stack{node::Stack::Kind::vertical, alignment, spacing, std::move(children)});
}

View hstack(std::vector<View> children, Alignment alignment, std::optional<double> spacing) {
  return View(node::Stack{node::Stack::Kind::horizontal, alignment, spacing, std::move(children)});
}

View zstack(std::vector<View> children, Alignment alignment) {
  return View(node::Stack{node::Stack::Kind::overlay, alignment, std::nullopt, std::move(children)});
}

// Keeps the resolved string for showing and the key with its arguments beside it. The second part
// is what sets this node apart from a verbatim one.
View text(const LocalizedString& string) { return View(node::Text{string.resolved(), string}); }

// Does no lookup and fills no placeholders: "100%%" shows both percent signs. Meant for values
// such as names or typed input.
View verbatim(std::string string) { return View(node::Text{std::move(string), std::nullopt}); }

View systemImage(std::string name) { return View(node::Image{std::move(name), nullptr}); }

View image(std::shared_ptr<const appkit::Image> image) { return View(node::Image{"", std::move(image)}); }

View spacer(std::optional<double> minLength) { return View(node::Spacer{minLength}); }

View button(View label, std::function<void()> action) {
  return View(node::Button{{std::move(label)}, std::move(action)});
}

View button(const LocalizedString& title, std::function<void()> action) {
  return button(text(title), std::move(action));
}

View toggle(View label, Binding<bool> isOn) { return View(node::Toggle{{std::move(label)}, std::move(isOn)}); }

View toggle(const LocalizedString& title, Binding<bool> isOn) { return toggle(text(title), std::move(isOn)); }

// Only the placeholder is stored as text; what the user types goes through the binding.
View textField(const LocalizedString& placeholder, Binding<std::string> text, std::function<void()> onSubmit) {
  return View(node::TextField{placeholder.resolved(), std::move(text), std::move(onSubmit)});
}

View progressView() { return View(node::Progress{std::nullopt}); }

View scrollView(View content, Axis axis, bool showsIndicators) {
  return View(node::Scroll{axis, showsIndicators, {std::move(content)}});
}

View canvas(std::function<void(GraphicsContext&, Size)> draw, bool opaque, bool rendersAsynchronously) {
  return View(node::Canvas{opaque, rendersAsynchronously, std::move(draw)});
}

// The body is stored, not run, so values it reads are those at evaluation time. The view shares
// ownership of the objects, which keeps them alive as long as any copy of it exists.
View observe(std::vector<std::shared_ptr<ObservableObject>> objects, std::function<View()> body) {
  return View(node::Observed{std::move(objects), std::move(body)});
}

// Searches depth first, in child order: a row of an image and a column of "A" and "B" gives "A".
// Only texts and stacks are looked into, so a text inside a button, a scroll view, an observed
// body or a background is not found.
std::optional<std::string> firstTextOf(const View& view) {
  if (auto* text = view.as<node::Text>()) return text->string;
  if (auto* stack = view.as<node::Stack>()) {
    for (const View& child : stack->children) {
      // Tests whether a text was found, not what it says: a text with no characters also ends the
      // search.
      if (auto found = firstTextOf(child)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace vesk::ui
