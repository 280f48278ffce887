#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/menu.hpp"
#include "platform/drawing/image.hpp"

namespace vesk::appkit {

// The status item's length for a square item, and for one as wide as it needs.
inline constexpr double squareStatusItemLength = -2.0;
inline constexpr double variableStatusItemLength = -1.0;

class LiveStatusItem;

class StatusBarButton {
 public:
  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  const std::string& toolTip() const { return toolTip_; }
  void setToolTip(std::string tip);
  bool appearsDisabled() const { return appearsDisabled_; }
  void setAppearsDisabled(bool value);

 private:
  friend class StatusItem;
  std::shared_ptr<Image> image_;
  std::string toolTip_;
  bool appearsDisabled_ = false;
  std::function<void()> changed_;
};

class StatusItem {
 public:
  explicit StatusItem(double length);
  ~StatusItem();
  StatusItem(const StatusItem&) = delete;
  StatusItem& operator=(const StatusItem&) = delete;
  double length() const { return length_; }
  const std::shared_ptr<StatusBarButton>& button() const { return button_; }
  const std::shared_ptr<Menu>& menu() const { return menu_; }
  void setMenu(std::shared_ptr<Menu> menu);
  // The person clicks the item: its menu opens.
  void click();
  // On a display the item shows in the desktop's tray (tests).
  bool isLive() const { return live_ != nullptr; }

 private:
  friend class StatusBar;
  void changed();

  double length_;
  std::shared_ptr<StatusBarButton> button_;
  std::shared_ptr<Menu> menu_;
  std::unique_ptr<LiveStatusItem> live_;
};

// The system's menu bar extras. It keeps the items it made until they are
// removed.
class StatusBar {
 public:
  static StatusBar& system();
  std::shared_ptr<StatusItem> statusItem(double length);
  void removeStatusItem(const std::shared_ptr<StatusItem>& item);
  const std::vector<std::shared_ptr<StatusItem>>& items() const { return items_; }
  void removeAll() { items_.clear(); }

 private:
  std::vector<std::shared_ptr<StatusItem>> items_;
};

}  // namespace vesk::appkit
