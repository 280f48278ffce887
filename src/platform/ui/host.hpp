#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drawing/appearance.hpp"
#include "platform/ui/view.hpp"

namespace vesk::ui {

// One node of an evaluated tree: the view as built, the environment it sees and
// its evaluated parts. A button's or toggle's body comes from its style; an
// observed part's from its body; backgrounds and overlays follow the content.
struct HostNode {
  enum class Role { child, body, background, overlay };

  View view;
  Environment environment;
  std::string id;  // its path from the root; the same place keeps the same id
  Role role = Role::child;
  std::vector<HostNode> children;

  template <class N>
  const N* as() const {
    return view.as<N>();
  }
  std::optional<std::string> accessibilityLabel() const;
  bool isAccessibilityHidden() const;
  std::optional<std::string> component() const;
  // Every node of this subtree, this one first, in tree order.
  void walk(const std::function<void(const HostNode&)>& visit) const;
};

class Host;

// A handle on a node of a host, found again by its id on each use, so it
// follows the node across re-evaluations. Using a handle whose node is gone
// throws std::logic_error.
class NodeRef {
 public:
  NodeRef() = default;
  NodeRef(const Host* host, std::string id) : host_(host), id_(std::move(id)) {}

  explicit operator bool() const;
  const std::string& id() const { return id_; }
  const HostNode& node() const;

  bool isEnabled() const;
  // The first text shown in this subtree, and all of them.
  std::string text() const;
  std::vector<std::string> texts() const;

  // A button: its action, when enabled. A toggle: flips it, as a click would.
  void press() const;
  void flip() const;
  bool isOn() const;
  // A text field: appends to, or replaces, its text; submits it (Return).
  void type(const std::string& text) const;
  void setText(const std::string& text) const;
  std::string fieldText() const;
  void submit() const;

  // The pointer enters or leaves a control; a press starts or ends.
  void hover(bool inside) const;
  void setPressed(bool pressed) const;
  void focus() const;

  // The nearest enclosing node that matches.
  NodeRef enclosing(const std::function<bool(const HostNode&)>& match) const;
  // Searches this subtree only.
  NodeRef find(const std::function<bool(const HostNode&)>& match) const;
  NodeRef findText(const std::string& shown) const;
  NodeRef findButton(const std::string& label) const;

 private:
  const Host* host_ = nullptr;
  std::string id_;
};

// Evaluates a view tree in its environment and keeps it current: it follows the
// observable objects the tree is drawn from, and after a change is announced
// evaluates the tree again on the next turn of the main queue, once for any
// number of changes, so it never reads a value that is not stored yet. It is
// also the driver through which tests (and later an event layer) find nodes,
// press buttons, flip switches, type, hover and use the keyboard.
class Host {
 public:
  explicit Host(View root, appkit::Appearance appearance = appkit::Appearance::light());
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  void setRoot(View root);
  const View& rootView() const;
  const HostNode& root() const;

  // Evaluates now.
  void update();
  // A change was announced and the tree not evaluated since.
  bool needsUpdate() const;
  // How often the tree was evaluated.
  int updateCount() const;
  // Called after every evaluation (a live window redraws then); one handler.
  void setUpdateHandler(std::function<void()> handler);

  const appkit::Appearance& appearance() const;
  // Where the appearance comes from (the hosting view's window); asked at every
  // evaluation. Without one, the appearance given last is used.
  void setAppearanceProvider(std::function<appkit::Appearance()> provider);
  void setAppearance(appkit::Appearance appearance);
  ColorScheme colorScheme() const;

  const HostNode* node(const std::string& id) const;
  std::vector<NodeRef> findAll(const std::function<bool(const HostNode&)>& match) const;
  NodeRef find(const std::function<bool(const HostNode&)>& match) const;
  NodeRef text(const std::string& shown) const;
  // A button whose label shows this text or that carries it as accessibility label.
  NodeRef button(const std::string& label) const;
  NodeRef toggle(const std::string& label) const;
  NodeRef textField(const std::string& placeholder) const;
  NodeRef accessible(const std::string& label) const;
  NodeRef component(const std::string& name) const;
  // Every text shown, in tree order; texts hidden from accessibility included.
  std::vector<std::string> texts() const;
  std::vector<NodeRef> buttons() const;

  // The keys: Return submits the focused text field, else presses the enabled
  // default button; Escape presses the enabled cancel button. Whether anything
  // took the key.
  bool pressReturn();
  bool pressEscape();

  void focus(const std::string& id);
  void clearFocus();
  std::optional<std::string> focusedId() const;

  bool isHovered(const std::string& id) const;
  bool isPressed(const std::string& id) const;
  void setHovered(const std::string& id, bool inside);
  void setPressed(const std::string& id, bool pressed);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vesk::ui
