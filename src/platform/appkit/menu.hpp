#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/responder.hpp"
#include "platform/appkit/view.hpp"
#include "platform/drawing/geometry.hpp"

namespace vesk::appkit {

// Key-equivalent modifier bits, with the platform's raw values.
namespace KeyModifier {
inline constexpr std::uint64_t shift = 1 << 17;
inline constexpr std::uint64_t control = 1 << 18;
inline constexpr std::uint64_t option = 1 << 19;
inline constexpr std::uint64_t command = 1 << 20;
}  // namespace KeyModifier

class Menu;

class MenuDelegate {
 public:
  virtual ~MenuDelegate();
  virtual void menuWillOpen(Menu& menu);
  virtual void menuDidClose(Menu& menu);
};

// One entry of a menu: a titled item with an action, a separator, a submenu
// holder, or a custom view (the status menu's header).
class MenuItem {
 public:
  // A titled item; an empty action means none.
  MenuItem(std::string title = "", std::string action = "", std::string keyEquivalent = "");
  static std::shared_ptr<MenuItem> make(std::string title, std::string action = "", std::string keyEquivalent = "");
  static std::shared_ptr<MenuItem> separator();

  bool isSeparator() const { return separator_; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  std::uint64_t keyEquivalentModifierMask() const { return modifiers_; }
  void setKeyEquivalentModifierMask(std::uint64_t mask) { modifiers_ = mask; }
  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t tag) { tag_ = tag; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  const std::string& toolTip() const { return toolTip_; }
  void setToolTip(std::string tip) { toolTip_ = std::move(tip); }

  // Items hold their target weakly; none sends the action along the
  // application's responder chain.
  std::shared_ptr<Responder> target() const { return target_.lock(); }
  void setTarget(std::weak_ptr<Responder> target) { target_ = std::move(target); }

  const std::shared_ptr<Menu>& submenu() const { return submenu_; }
  void setSubmenu(std::shared_ptr<Menu> submenu) { submenu_ = std::move(submenu); }
  const std::shared_ptr<View>& view() const { return view_; }
  void setView(std::shared_ptr<View> view) { view_ = std::move(view); }

  Menu* menu() const { return menu_; }

  // Chooses the item as the person would: when it is enabled and has an action
  // that someone takes, sends it. Answers whether it was sent.
  bool perform();

 private:
  friend class Menu;
  bool separator_ = false;
  std::string title_;
  std::string action_;
  std::string keyEquivalent_;
  std::uint64_t modifiers_ = KeyModifier::command;
  std::int64_t tag_ = 0;
  bool enabled_ = true;
  std::string toolTip_;
  std::weak_ptr<Responder> target_;
  std::shared_ptr<Menu> submenu_;
  std::shared_ptr<View> view_;
  Menu* menu_ = nullptr;
};

class Menu {
 public:
  explicit Menu(std::string title = "");
  ~Menu();
  Menu(const Menu&) = delete;
  Menu& operator=(const Menu&) = delete;

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  const std::vector<std::shared_ptr<MenuItem>>& items() const { return items_; }
  std::size_t numberOfItems() const { return items_.size(); }
  std::shared_ptr<MenuItem> itemAt(std::size_t index) const;
  std::shared_ptr<MenuItem> itemWithTag(std::int64_t tag) const;
  std::shared_ptr<MenuItem> itemWithTitle(const std::string& title) const;
  void addItem(std::shared_ptr<MenuItem> item);
  void insertItem(std::shared_ptr<MenuItem> item, std::size_t index);
  void removeItem(const std::shared_ptr<MenuItem>& item);
  void removeAllItems();

  // With autoenabling (the default) the menu sets each item's enabled flag
  // from its target when the menu is updated; without, the flags stay as set.
  bool autoenablesItems() const { return autoenables_; }
  void setAutoenablesItems(bool value) { autoenables_ = value; }
  void update();

  std::shared_ptr<MenuDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<MenuDelegate> delegate) { delegate_ = std::move(delegate); }

  // The person opens and closes the menu: the delegate hears of it and the
  // items are updated.
  void open();
  void close();
  bool isOpen() const { return open_; }

  // Called after items are added or removed (the desktop's copy of the menu is
  // rebuilt then); one handler.
  void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  // Looks for an enabled item with this key equivalent and modifiers, in the
  // submenus too, updating each menu first, and performs it.
  std::shared_ptr<MenuItem> performKeyEquivalent(const std::string& key, std::uint64_t modifiers);

 private:
  std::string title_;
  std::vector<std::shared_ptr<MenuItem>> items_;
  bool autoenables_ = true;
  bool open_ = false;
  std::weak_ptr<MenuDelegate> delegate_;
  std::function<void()> changed_;
};

}  // namespace vesk::appkit
