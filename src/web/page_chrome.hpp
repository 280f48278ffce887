#pragma once

#include <memory>
#include <optional>

#include "platform/appkit/window.hpp"
#include "platform/drawing/geometry.hpp"
#include "web/page_view.hpp"

namespace vesk {

// The native half of the web window's title bar: the measurements sent to the
// page again when the window or the zoom changes, and the page's requests to
// move the window. Main queue only.
class PageChrome {
 public:
  PageChrome(std::shared_ptr<PageView> web, std::weak_ptr<appkit::Window> window);

  // Sends the measurements at the page's zoom with the full-screen state (as
  // the window stands when none is given).
  void apply(std::optional<bool> fullScreen = std::nullopt);
  // Moves (one click) or double-clicks the window, only for the real press in
  // its top strip that the page's request describes.
  void drag(appkit::Point at, int clicks);

 private:
  const std::shared_ptr<PageView> web_;
  const std::weak_ptr<appkit::Window> window_;
};

}  // namespace vesk
