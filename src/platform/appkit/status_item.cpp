/*
 * Models status items and the bar that owns them. A change to a button or its menu calls back into
 * the item, which passes it to its live part if it has one. The bar attaches that part just after
 * building the item.
 */
#include "platform/appkit/status_item.hpp"

#include <algorithm>

#include "platform/appkit/live_parts.hpp"

namespace vesk::appkit {

void StatusBarButton::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  if (changed_) changed_();
}

void StatusBarButton::setToolTip(std::string tip) {
  toolTip_ = std::move(tip);
  if (changed_) changed_();
}

void StatusBarButton::setAppearsDisabled(bool value) {
  appearsDisabled_ = value;
  if (changed_) changed_();
}

StatusItem::StatusItem(double length) : length_(length), button_(std::make_shared<StatusBarButton>()) {
  // The callback holds a bare pointer and the button can outlive the item, so the destructor
  // clears it.
  button_->changed_ = [this] { changed(); };
}

StatusItem::~StatusItem() {
  button_->changed_ = nullptr;
  if (menu_) menu_->setChangeHandler(nullptr);
}

void StatusItem::setMenu(std::shared_ptr<Menu> menu) {
  if (menu_) menu_->setChangeHandler(nullptr);
  menu_ = std::move(menu);
  if (menu_) menu_->setChangeHandler([this] { changed(); });
  changed();
}

void StatusItem::changed() {
  if (live_) live_->changed();
}

void StatusItem::click() {
  if (menu_) menu_->open();
}

StatusBar& StatusBar::system() {
  static StatusBar bar;
  return bar;
}

std::shared_ptr<StatusItem> StatusBar::statusItem(double length) {
  auto item = std::make_shared<StatusItem>(length);
  item->live_.reset(makeLiveStatusItem(*item));
  items_.push_back(item);
  return item;
}

void StatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
  // Dropped here because callers may still hold the item after the bar lets go.
  if (item) item->live_.reset();
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
}

}  // namespace vesk::appkit
