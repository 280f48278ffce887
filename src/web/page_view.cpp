/*
 * Makes the top strip of a web view act as a title bar. A press is first kept in lastMouseDown,
 * then either moves or double-clicks the window, or goes on to WebView.
 */
#include "web/page_view.hpp"

#include "platform/user_defaults.hpp"
#include "web/page_bridge.hpp"

namespace vesk {

std::shared_ptr<PageView> PageView::make(appkit::Rect frame, WebViewConfiguration configuration) {
  return std::make_shared<PageView>(frame, std::move(configuration));
}

PageView::PageView(appkit::Rect frame, WebViewConfiguration configuration) : WebView(frame, std::move(configuration)) {}

bool PageView::inBar(const MouseEvent& event) const {
  auto shown = window();
  if (!shown || shown->isFullScreen()) return false;
  // Window coordinates grow upwards, so the strip is at the high end: with a height of 800 and a
  // bar of 28, y from 772 up is inside.
  double height = shown->contentView() ? shown->contentView()->bounds().height() : shown->frame().height();
  return event.locationInWindow.y >= height - measureChrome(*shown).bar;
}

bool PageView::acceptsFirstMouse(const std::optional<MouseEvent>& event) {
  // Lets a press on the strip of an inactive window count at once instead of only activating it.
  if (event && inBar(*event)) return true;
  return WebView::acceptsFirstMouse(event);
}

void PageView::mouseDown(const MouseEvent& event) {
  lastMouseDown = event;
  auto shown = window();
  if (dragsItself && shown && inBar(event)) {
    if (event.clickCount == 2) {
      titleBarDoubleClick(*shown);
    } else {
      shown->performWindowDrag();
    }
    return;
  }
  WebView::mouseDown(event);
}

void titleBarDoubleClick(appkit::Window& window) {
  const UserDefaults& defaults = UserDefaults::standard();
  // The boolean setting matters only when the string one is absent.
  std::string action = defaults.string("AppleActionOnDoubleClick")
                           .value_or(defaults.boolean("AppleMiniaturizeOnDoubleClick") ? "Minimize" : "Maximize");
  if (action == "Minimize") {
    window.miniaturize();
    return;
  }
  if (action == "None") return;
  window.zoom();
}

}  // namespace vesk
