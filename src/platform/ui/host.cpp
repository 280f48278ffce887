/*
 * Evaluates a view tree into a tree of HostNodes, and lets callers find nodes and act on them as a
 * user would. A rebuild resolves everything from the root, handing the environment down, giving
 * each node a path-like id and collecting the observed objects to subscribe to. An announced
 * change waits for one rebuild on the main queue, while the host's setters rebuild at once. Each
 * rebuild replaces the tree, so a HostNode pointer or reference is good only until the next one;
 * NodeRef therefore holds an id and looks it up on every use, and focus, hover and press are
 * stored by id outside the tree.
 */
#include "platform/ui/host.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "base/main_queue.hpp"

namespace vesk::ui {
namespace {

struct ControlState {
  bool hovered = false;
  bool pressed = false;
};

// Created on first use and shared by the buttons whose environment names no style.
const std::shared_ptr<const ButtonStyle>& automaticButtonStyle() {
  static const std::shared_ptr<const ButtonStyle> style = std::make_shared<AutomaticButtonStyle>();
  return style;
}

const std::shared_ptr<const ToggleStyle>& automaticToggleStyle() {
  static const std::shared_ptr<const ToggleStyle> style = std::make_shared<SwitchToggleStyle>();
  return style;
}

// The environment a view's own modifiers set up. The modifier nearest the
// element wins, as it does for styles set on an enclosing view.
Environment applyModifiers(Environment environment, const View& view) {
  const auto& modifiers = view.modifiers();
  // Modifiers are stored from the element outwards, so the reverse walk applies the outermost
  // first and lets the nearer ones overwrite it.
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
    if (auto* disabled = std::get_if<mod::Disabled>(&*it)) {
      // Disabling only adds up: a modifier with the value false leaves the inherited state alone,
      // so it cannot enable a control inside a disabled parent.
      if (disabled->value) environment.isEnabled = false;
    } else if (auto* buttonStyle = std::get_if<mod::ButtonStyling>(&*it)) {
      environment.buttonStyle = buttonStyle->style;
    } else if (auto* toggleStyle = std::get_if<mod::ToggleStyling>(&*it)) {
      environment.toggleStyle = toggleStyle->style;
    } else if (auto* size = std::get_if<mod::ControlSizing>(&*it)) {
      environment.controlSize = size->size;
    } else if (std::holds_alternative<mod::LabelsHidden>(*it)) {
      environment.labelsHidden = true;
    }
  }
  return environment;
}

const HostNode* findNode(const HostNode& from, const std::string& id) {
  if (from.id == id) return &from;
  for (const HostNode& child : from.children) {
    // A child's id is a prefix of its descendants' ids, so other branches are skipped. The test
    // may let in a wrong one, as "r/1" is also a prefix of "r/10"; that descent finds nothing and
    // the loop goes on to the next child.
    if (id.compare(0, child.id.size(), child.id) != 0) continue;
    if (const HostNode* found = findNode(child, id)) return found;
  }
  return nullptr;
}

// On success `path` runs from the starting node to the one sought, both included. A branch that
// fails removes what it pushed, so a miss leaves `path` as it was.
bool pathTo(const HostNode& from, const std::string& id, std::vector<const HostNode*>& path) {
  path.push_back(&from);
  if (from.id == id) return true;
  for (const HostNode& child : from.children) {
    if (pathTo(child, id, path)) return true;
  }
  path.pop_back();
  return false;
}

// Matches the node's own accessibility label, or a text anywhere in its resolved subtree, which
// includes backgrounds and overlays.
bool showsLabel(const HostNode& node, const std::string& label) {
  if (node.accessibilityLabel() == label) return true;
  bool found = false;
  node.walk([&](const HostNode& n) {
    if (auto* text = n.as<node::Text>(); text && text->string == label) found = true;
  });
  return found;
}

}  // namespace

std::optional<std::string> HostNode::accessibilityLabel() const {
  if (auto* label = view.modifier<mod::AccessibilityLabel>()) return label->text;
  return std::nullopt;
}

bool HostNode::isAccessibilityHidden() const {
  auto* hidden = view.modifier<mod::AccessibilityHidden>();
  return hidden && hidden->value;
}

std::optional<std::string> HostNode::component() const {
  if (auto* component = view.modifier<mod::Component>()) return component->name;
  return std::nullopt;
}

// Visits a parent before its children, and the children in the order resolve() added them, so
// decorations come after the content. The searches below rely on this for what "first" means.
void HostNode::walk(const std::function<void(const HostNode&)>& visit) const {
  visit(*this);
  for (const HostNode& child : children) child.walk(visit);
}

// Held by a shared pointer so that callbacks left with observed objects and the main queue can
// keep weak ones and do nothing once the host is gone.
struct Host::Impl : std::enable_shared_from_this<Impl> {
  View root;
  appkit::Appearance appearance;
  std::function<appkit::Appearance()> provider;
  HostNode tree;
  // `dirty` says the tree is behind a change; `scheduled` says a turn is already queued. They
  // differ when a direct rebuild brings the tree up to date before the queued turn runs.
  bool dirty = false;
  bool scheduled = false;
  int updates = 0;
  std::function<void()> onUpdate;
  std::optional<std::string> focused;
  std::map<std::string, ControlState> states;
  // Each entry shares ownership of its object, so the object is still there when the token is
  // handed back.
  std::vector<std::pair<std::shared_ptr<ObservableObject>, ObservableObject::Token>> subscriptions;
  // Filled by resolve() during a rebuild and emptied by subscribeSeen(); it may hold the same
  // object several times.
  std::vector<std::shared_ptr<ObservableObject>> seen;

  Impl(View root, appkit::Appearance appearance) : root(std::move(root)), appearance(std::move(appearance)) {}

  ~Impl() { unsubscribeAll(); }

  void unsubscribeAll() {
    for (auto& [object, token] : subscriptions) object->unsubscribe(token);
    subscriptions.clear();
  }

  // Replaces the subscriptions with those the latest evaluation needs, so objects no longer
  // observed stop causing rebuilds.
  void subscribeSeen() {
    unsubscribeAll();
    std::weak_ptr<Impl> weak = weak_from_this();
    for (const auto& object : seen) {
      // An object observed by several views is followed once; otherwise one change would call
      // announced() once per view.
      bool already = std::any_of(subscriptions.begin(), subscriptions.end(),
                                 [&](const auto& entry) { return entry.first == object; });
      if (already) continue;
      auto token = object->subscribe([weak] {
        if (auto self = weak.lock()) self->announced();
      });
      subscriptions.emplace_back(object, token);
    }
    seen.clear();
  }

  // A followed object is about to change: evaluate again once the change is
  // stored, on the next turn of the main queue, whatever else changes meanwhile.
  void announced() {
    dirty = true;
    // Further changes before the queued turn only leave `dirty` set, so three changes in a row
    // cost one rebuild.
    if (scheduled) return;
    scheduled = true;
    std::weak_ptr<Impl> weak = weak_from_this();
    mainQueue().post([weak] {
      auto self = weak.lock();
      if (!self) return;
      // Reset before the rebuild, so that a change announced by the update handler can queue
      // another turn.
      self->scheduled = false;
      if (self->dirty) self->rebuild();
    });
  }

  void rebuild() {
    // Asked first, because the colour scheme handed to every view is derived from the answer.
    if (provider) appearance = provider();
    Environment base;
    base.colorScheme = appearance.isDark() ? ColorScheme::dark : ColorScheme::light;
    seen.clear();
    // Resolved completely before the old tree is replaced, so bodies and styles that query the
    // host meanwhile still find the previous tree, and an exception from one of them leaves it in
    // place.
    HostNode fresh = resolve(root, base, "r", HostNode::Role::child);
    tree = std::move(fresh);
    dirty = false;
    ++updates;
    subscribeSeen();
    // Runs last, so the handler sees the new tree, the new count and a cleared `dirty`.
    if (onUpdate) onUpdate();
  }

  // Builds the node for `view` and, recursively, everything below it. Ids grow by position:
  // "r/0/b/1" is the second child in the body of the root's first child. The same position thus
  // keeps its id across rebuilds, which is what ties stored focus and control state to a node.
  HostNode resolve(const View& view, const Environment& inherited, std::string id, HostNode::Role role) {
    HostNode result;
    result.view = view;
    result.id = std::move(id);
    result.role = role;
    Environment environment = applyModifiers(inherited, view);
    const std::string& here = result.id;

    if (auto* stack = view.as<node::Stack>()) {
      for (std::size_t i = 0; i < stack->children.size(); ++i) {
        result.children.push_back(
            resolve(stack->children[i], environment, here + "/" + std::to_string(i), HostNode::Role::child));
      }
    } else if (auto* button = view.as<node::Button>()) {
      // Set before the body is made, because the style receives this environment and may draw the
      // focus.
      environment.isFocused = focused == here;
      const auto& style = environment.buttonStyle ? environment.buttonStyle : automaticButtonStyle();
      ControlState state = states[here];
      ButtonConfiguration configuration{button->label.empty() ? View() : button->label.front(), state.pressed,
                                        state.hovered};
      result.children.push_back(
          resolve(style->makeBody(configuration, environment), environment, here + "/b", HostNode::Role::body));
    } else if (auto* toggle = view.as<node::Toggle>()) {
      environment.isFocused = focused == here;
      const auto& style = environment.toggleStyle ? environment.toggleStyle : automaticToggleStyle();
      ToggleConfiguration configuration{toggle->label.empty() ? View() : toggle->label.front(), toggle->isOn};
      result.children.push_back(
          resolve(style->makeBody(configuration, environment), environment, here + "/b", HostNode::Role::body));
    } else if (view.as<node::TextField>()) {
      environment.isFocused = focused == here;
    } else if (auto* observed = view.as<node::Observed>()) {
      // Recorded on each evaluation, so the objects followed are those of the views that were
      // really reached this time.
      seen.insert(seen.end(), observed->objects.begin(), observed->objects.end());
      View body = observed->body ? observed->body() : View();
      result.children.push_back(resolve(body, environment, here + "/o", HostNode::Role::body));
    } else if (auto* scroll = view.as<node::Scroll>()) {
      if (!scroll->content.empty()) {
        result.children.push_back(resolve(scroll->content.front(), environment, here + "/c", HostNode::Role::child));
      }
    }

    const auto& modifiers = view.modifiers();
    // Decorations get the element's final environment, whatever their place among the modifiers.
    // Their ids carry the modifier's index, so a background that is the third modifier of "r/0" is
    // "r/0/bg2" and cannot clash with a numbered child.
    for (std::size_t k = 0; k < modifiers.size(); ++k) {
      if (auto* background = std::get_if<mod::Background>(&modifiers[k])) {
        result.children.push_back(
            resolve(*background->view, environment, here + "/bg" + std::to_string(k), HostNode::Role::background));
      } else if (auto* overlay = std::get_if<mod::Overlay>(&modifiers[k])) {
        result.children.push_back(
            resolve(*overlay->view, environment, here + "/ov" + std::to_string(k), HostNode::Role::overlay));
      }
    }
    // Stored at the end because the control branches above still change the focus flag.
    result.environment = environment;
    return result;
  }
};

Host::Host(View root, appkit::Appearance appearance)
    : impl_(std::make_shared<Impl>(std::move(root), std::move(appearance))) {
  // The first evaluation has to wait until the shared pointer exists: inside Impl's own
  // constructor weak_from_this() would be empty and no change would reach the host.
  impl_->rebuild();
}

Host::~Host() = default;

void Host::setRoot(View root) {
  impl_->root = std::move(root);
  impl_->rebuild();
}

const View& Host::rootView() const { return impl_->root; }
const HostNode& Host::root() const { return impl_->tree; }
void Host::update() { impl_->rebuild(); }
bool Host::needsUpdate() const { return impl_->dirty; }
void Host::setUpdateHandler(std::function<void()> handler) { impl_->onUpdate = std::move(handler); }
int Host::updateCount() const { return impl_->updates; }
const appkit::Appearance& Host::appearance() const { return impl_->appearance; }

// From here on every rebuild asks the provider again, so a changed system appearance is picked up
// by update().
void Host::setAppearanceProvider(std::function<appkit::Appearance()> provider) {
  impl_->provider = std::move(provider);
  impl_->rebuild();
}

// Lasts only while no provider is set; with one, the rebuild below replaces this value at once.
void Host::setAppearance(appkit::Appearance appearance) {
  impl_->appearance = std::move(appearance);
  impl_->rebuild();
}

ColorScheme Host::colorScheme() const { return impl_->appearance.isDark() ? ColorScheme::dark : ColorScheme::light; }

const HostNode* Host::node(const std::string& id) const { return findNode(impl_->tree, id); }

// Returns references in walk order. The cast is needed because a NodeRef can also press, focus and
// hover, which change the host.
std::vector<NodeRef> Host::findAll(const std::function<bool(const HostNode&)>& match) const {
  std::vector<NodeRef> found;
  Host* self = const_cast<Host*>(this);
  impl_->tree.walk([&](const HostNode& n) {
    if (match(n)) found.emplace_back(self, n.id);
  });
  return found;
}

NodeRef Host::find(const std::function<bool(const HostNode&)>& match) const {
  auto all = findAll(match);
  return all.empty() ? NodeRef() : all.front();
}

NodeRef Host::text(const std::string& shown) const {
  return find([&](const HostNode& n) {
    auto* text = n.as<node::Text>();
    return text && text->string == shown;
  });
}

NodeRef Host::button(const std::string& label) const {
  return find([&](const HostNode& n) { return n.as<node::Button>() && showsLabel(n, label); });
}

// Compares the label the toggle was given, not its resolved body, so a toggle is found even when
// its style does not show the label.
NodeRef Host::toggle(const std::string& label) const {
  return find([&](const HostNode& n) {
    auto* toggle = n.as<node::Toggle>();
    if (!toggle) return false;
    if (n.accessibilityLabel() == label) return true;
    return !toggle->label.empty() && firstTextOf(toggle->label.front()) == label;
  });
}

NodeRef Host::textField(const std::string& placeholder) const {
  return find([&](const HostNode& n) {
    auto* field = n.as<node::TextField>();
    return field && field->placeholder == placeholder;
  });
}

// A node without a label never matches, not even an empty string, because an empty optional equals
// no string.
NodeRef Host::accessible(const std::string& label) const {
  return find([&](const HostNode& n) { return n.accessibilityLabel() == label; });
}

NodeRef Host::component(const std::string& name) const {
  return find([&](const HostNode& n) { return n.component() == name; });
}

std::vector<std::string> Host::texts() const {
  std::vector<std::string> all;
  impl_->tree.walk([&](const HostNode& n) {
    if (auto* text = n.as<node::Text>()) all.push_back(text->string);
  });
  return all;
}

std::vector<NodeRef> Host::buttons() const {
  return findAll([](const HostNode& n) { return n.as<node::Button>() != nullptr; });
}

// Returns whether the key was used. A focused text field takes it first and uses it up even when
// it is disabled or has no submit action, so the default button is not pressed then.
bool Host::pressReturn() {
  if (impl_->focused) {
    const HostNode* focusedNode = node(*impl_->focused);
    if (focusedNode && focusedNode->as<node::TextField>()) {
      NodeRef(this, focusedNode->id).submit();
      return true;
    }
  }
  NodeRef target = find([](const HostNode& n) {
    auto* shortcut = n.view.modifier<mod::KeyboardShortcut>();
    return n.as<node::Button>() && shortcut && shortcut->kind == mod::KeyboardShortcut::Kind::defaultAction;
  });
  // Only the first default button counts: when it is disabled, the key is reported as unused and
  // no other button is tried.
  if (!target || !target.isEnabled()) return false;
  target.press();
  return true;
}

bool Host::pressEscape() {
  NodeRef target = find([](const HostNode& n) {
    auto* shortcut = n.view.modifier<mod::KeyboardShortcut>();
    return n.as<node::Button>() && shortcut && shortcut->kind == mod::KeyboardShortcut::Kind::cancelAction;
  });
  if (!target || !target.isEnabled()) return false;
  target.press();
  return true;
}

// The id is not checked. One that matches no node focuses nothing visible, and pressReturn() then
// goes on to the default button.
void Host::focus(const std::string& id) {
  impl_->focused = id;
  impl_->rebuild();
}

void Host::clearFocus() {
  if (!impl_->focused) return;
  impl_->focused.reset();
  impl_->rebuild();
}

std::optional<std::string> Host::focusedId() const { return impl_->focused; }

bool Host::isHovered(const std::string& id) const {
  // Looks up without inserting, so asking about an unknown id gives false and leaves the map
  // alone.
  auto found = impl_->states.find(id);
  return found != impl_->states.end() && found->second.hovered;
}

bool Host::isPressed(const std::string& id) const {
  auto found = impl_->states.find(id);
  return found != impl_->states.end() && found->second.pressed;
}

// Rebuilds at once so that the button style is asked for a new body with the new state.
void Host::setHovered(const std::string& id, bool inside) {
  impl_->states[id].hovered = inside;
  impl_->rebuild();
}

void Host::setPressed(const std::string& id, bool pressed) {
  impl_->states[id].pressed = pressed;
  impl_->rebuild();
}

// Looked up anew each time, so a reference can turn false when its view disappears and true again
// when a view returns at that id. The host itself must outlive the reference.
NodeRef::operator bool() const { return host_ && host_->node(id_) != nullptr; }

// Throws when nothing is at the id, so the actions below fail loudly on a missing view, whereas a
// disabled control is passed over silently.
const HostNode& NodeRef::node() const {
  const HostNode* found = host_ ? host_->node(id_) : nullptr;
  if (!found) throw std::logic_error("no view at " + (id_.empty() ? std::string("(nothing found)") : id_));
  return *found;
}

bool NodeRef::isEnabled() const { return node().environment.isEnabled; }

std::string NodeRef::text() const {
  auto all = texts();
  return all.empty() ? std::string() : all.front();
}

std::vector<std::string> NodeRef::texts() const {
  std::vector<std::string> all;
  node().walk([&](const HostNode& n) {
    if (auto* text = n.as<node::Text>()) all.push_back(text->string);
  });
  return all;
}

void NodeRef::press() const {
  const HostNode& here = node();
  if (here.as<node::Toggle>()) return flip();
  auto* button = here.as<node::Button>();
  if (!button) throw std::logic_error(id_ + " is not a button");
  if (!here.environment.isEnabled || !button->action) return;
  // Copied before the call, because the action may rebuild the host and drop the node that holds
  // it.
  auto action = button->action;
  action();
}

void NodeRef::flip() const {
  const HostNode& here = node();
  auto* toggle = here.as<node::Toggle>();
  if (!toggle) throw std::logic_error(id_ + " is not a toggle");
  // A style may build the toggle's body around a button. Pressing that button runs the style's own
  // action, as a click would; the binding is set directly only when there is none.
  NodeRef inner = find([](const HostNode& n) { return n.as<node::Button>() != nullptr; });
  if (inner) return inner.press();
  if (!here.environment.isEnabled) return;
  // Copied for the same reason as a button's action: setting the value may replace the tree under
  // `toggle`.
  auto isOn = toggle->isOn;
  isOn.set(!isOn.get());
}

bool NodeRef::isOn() const {
  auto* toggle = node().as<node::Toggle>();
  if (!toggle) throw std::logic_error(id_ + " is not a toggle");
  return toggle->isOn.get();
}

// Appends to the present text and passes the whole through setText() in one go, so the binding is
// set once and not per character.
void NodeRef::type(const std::string& text) const { setText(fieldText() + text); }

void NodeRef::setText(const std::string& text) const {
  const HostNode& here = node();
  auto* field = here.as<node::TextField>();
  if (!field) throw std::logic_error(id_ + " is not a text field");
  if (!here.environment.isEnabled) return;
  auto binding = field->text;
  binding.set(text);
}

std::string NodeRef::fieldText() const {
  auto* field = node().as<node::TextField>();
  if (!field) throw std::logic_error(id_ + " is not a text field");
  return field->text.get();
}

void NodeRef::submit() const {
  const HostNode& here = node();
  auto* field = here.as<node::TextField>();
  if (!field) throw std::logic_error(id_ + " is not a text field");
  if (!here.environment.isEnabled || !field->onSubmit) return;
  auto onSubmit = field->onSubmit;
  onSubmit();
}

void NodeRef::hover(bool inside) const {
  // Called only for its check: it throws when the view is gone, before any state is stored under
  // the id.
  node();
  const_cast<Host*>(host_)->setHovered(id_, inside);
}

void NodeRef::setPressed(bool pressed) const {
  node();
  const_cast<Host*>(host_)->setPressed(id_, pressed);
}

void NodeRef::focus() const {
  node();
  const_cast<Host*>(host_)->focus(id_);
}

NodeRef NodeRef::enclosing(const std::function<bool(const HostNode&)>& match) const {
  std::vector<const HostNode*> path;
  if (!host_ || !pathTo(host_->root(), id_, path)) return NodeRef();
  // The path ends with the node itself, so starting one step in skips it and the nearest matching
  // ancestor wins.
  for (auto it = path.rbegin() + 1; it != path.rend(); ++it) {
    if (match(**it)) return NodeRef(host_, (*it)->id);
  }
  return NodeRef();
}

NodeRef NodeRef::find(const std::function<bool(const HostNode&)>& match) const {
  std::optional<std::string> found;
  node().walk([&](const HostNode& n) {
    // The walk cannot be stopped, so the first match is kept and later ones ignored. The node
    // itself is left out, which lets flip() look for a button strictly inside the toggle.
    if (!found && n.id != id_ && match(n)) found = n.id;
  });
  return found ? NodeRef(host_, *found) : NodeRef();
}

NodeRef NodeRef::findText(const std::string& shown) const {
  return find([&](const HostNode& n) {
    auto* text = n.as<node::Text>();
    return text && text->string == shown;
  });
}

NodeRef NodeRef::findButton(const std::string& label) const {
  return find([&](const HostNode& n) { return n.as<node::Button>() && showsLabel(n, label); });
}

}  // namespace vesk::ui
