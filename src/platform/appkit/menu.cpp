/*
 * Keeps menus and their items consistent and turns a choice or key press into an action sent
 * through the application. Items are shared, but each points back to its menu with a raw pointer,
 * which adding, removing and destruction must maintain. Enabled flags are refreshed by update(),
 * which opening a menu and searching for a key both run first. Changes to the item list call the
 * change handler.
 */
#include "platform/appkit/menu.hpp"

#include <algorithm>

#include "platform/appkit/application.hpp"

namespace vesk::appkit {

MenuDelegate::~MenuDelegate() = default;
void MenuDelegate::menuWillOpen(Menu&) {}
void MenuDelegate::menuDidClose(Menu&) {}

MenuItem::MenuItem(std::string title, std::string action, std::string keyEquivalent)
    : title_(std::move(title)), action_(std::move(action)), keyEquivalent_(std::move(keyEquivalent)) {}

std::shared_ptr<MenuItem> MenuItem::make(std::string title, std::string action, std::string keyEquivalent) {
  return std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
}

std::shared_ptr<MenuItem> MenuItem::separator() {
  auto item = std::make_shared<MenuItem>();
  item->separator_ = true;
  // Never enabled, and update() skips separators, so the flag is not turned on there.
  item->enabled_ = false;
  return item;
}

bool MenuItem::perform() {
  // The enabled flag is used as it stands; perform() does not refresh it.
  if (separator_ || !enabled_ || action_.empty()) return false;
  return Application::shared().sendAction(action_, target(), this);
}

Menu::Menu(std::string title) : title_(std::move(title)) {}

Menu::~Menu() {
  // Items can outlive the menu through other owners, so their back pointers must not be left
  // dangling.
  for (const auto& item : items_) item->menu_ = nullptr;
}

std::shared_ptr<MenuItem> Menu::itemAt(std::size_t index) const {
  return index < items_.size() ? items_[index] : nullptr;
}

std::shared_ptr<MenuItem> Menu::itemWithTag(std::int64_t tag) const {
  for (const auto& item : items_) {
    if (item->tag() == tag) return item;
  }
  return nullptr;
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(const std::string& title) const {
  for (const auto& item : items_) {
    // Separators are passed over, so a search for an empty title does not land on one.
    if (!item->isSeparator() && item->title() == title) return item;
  }
  return nullptr;
}

void Menu::addItem(std::shared_ptr<MenuItem> item) { insertItem(std::move(item), items_.size()); }

void Menu::insertItem(std::shared_ptr<MenuItem> item, std::size_t index) {
  if (!item) return;
  // An item moves rather than being shared between two menus: the old menu drops it, and its
  // change handler runs before this one's.
  if (item->menu_ && item->menu_ != this) item->menu_->removeItem(item);
  item->menu_ = this;
  // The index is clamped, so 9 in a menu of three items appends at 3. The back pointer is set
  // above because the item is moved from here.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), std::move(item));
  if (changed_) changed_();
}

void Menu::removeItem(const std::shared_ptr<MenuItem>& item) {
  auto found = std::find(items_.begin(), items_.end(), item);
  if (found == items_.end()) return;
  (*found)->menu_ = nullptr;
  items_.erase(found);
  if (changed_) changed_();
}

void Menu::removeAllItems() {
  for (const auto& item : items_) item->menu_ = nullptr;
  items_.clear();
  if (changed_) changed_();
}

void Menu::update() {
  if (!autoenables_) return;
  Application& app = Application::shared();
  for (const auto& item : items_) {
    // Separators and items with a custom view keep whatever flag they have.
    if (item->isSeparator() || item->view()) continue;
    if (item->action().empty()) {
      // An item without an action is useful only as the holder of a submenu.
      item->setEnabled(item->submenu() != nullptr);
      continue;
    }
    auto target = item->target();
    if (!app.canSend(item->action(), target)) {
      item->setEnabled(false);
      continue;
    }
    // Without a target the delegate is asked, provided it is a Responder.
    auto validator = target ? target : std::dynamic_pointer_cast<Responder>(app.delegate());
    std::optional<bool> verdict;
    if (validator && validator->respondsTo(item->action())) verdict = validator->validateMenuItem(*item);
    // No verdict means enabled. "hide:" without a target stays enabled this way even when the
    // delegate does not respond to it, since the application takes it.
    item->setEnabled(verdict.value_or(true));
  }
}

void Menu::open() {
  open_ = true;
  // The delegate goes first, so items it adds or changes are covered by the update that follows.
  if (auto delegate = delegate_.lock()) delegate->menuWillOpen(*this);
  update();
}

void Menu::close() {
  open_ = false;
  if (auto delegate = delegate_.lock()) delegate->menuDidClose(*this);
}

std::shared_ptr<MenuItem> Menu::performKeyEquivalent(const std::string& key, std::uint64_t modifiers) {
  update();
  // Copy: performing an item may rebuild this menu.
  auto items = items_;
  for (const auto& item : items) {
    if (item->submenu()) {
      if (auto found = item->submenu()->performKeyEquivalent(key, modifiers)) return found;
      // A submenu's holder is not itself matched; after a failed search inside it, the next item
      // is tried.
      continue;
    }
    if (item->keyEquivalent().empty() || item->keyEquivalent() != key) continue;
    // The modifiers must match exactly: an item on command alone (1048576) does not answer command
    // with shift (1048576 + 131072 = 1179648).
    if (item->keyEquivalentModifierMask() != modifiers || !item->isEnabled()) continue;
    // If nobody takes the action, the search goes on to later items with the same key.
    if (item->perform()) return item;
  }
  return nullptr;
}

}  // namespace vesk::appkit
