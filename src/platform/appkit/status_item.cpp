#include "platform/appkit/status_item.hpp"

#include <algorithm>

namespace vesk::appkit {

void StatusItem::click() {
  if (menu_) menu_->open();
}

StatusBar& StatusBar::system() {
  static StatusBar bar;
  return bar;
}

std::shared_ptr<StatusItem> StatusBar::statusItem(double length) {
  auto item = std::make_shared<StatusItem>(length);
  items_.push_back(item);
  return item;
}

void StatusBar::removeStatusItem(const std::shared_ptr<StatusItem>& item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
}

}  // namespace vesk::appkit
