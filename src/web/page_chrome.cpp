/*
 * Sends the title bar's measurements to the page and carries out its drag requests. drag() trusts
 * no request alone: it must match the last native press in window, age, click count and place.
 */
#include "web/page_chrome.hpp"

#include <algorithm>
#include <cmath>

#include "platform/web/mouse_event.hpp"
#include "web/page_bridge.hpp"

namespace vesk {

PageChrome::PageChrome(std::shared_ptr<PageView> web, std::weak_ptr<appkit::Window> window)
    : web_(std::move(web)), window_(std::move(window)) {}

void PageChrome::apply(std::optional<bool> fullScreen) {
  auto shown = window_.lock();
  if (!shown) return;
  bool state = fullScreen.value_or(shown->isFullScreen());
  // The lower limit keeps the divisions by zoom away from zero.
  double zoom = std::max(0.1, web_->pageZoom());
  web_->evaluateJavaScript(chromeScript(measureChrome(*shown), zoom, state));
}

void PageChrome::drag(appkit::Point at, int clicks) {
  auto shown = window_.lock();
  if (!shown || !web_->lastMouseDown) return;
  const MouseEvent& press = *web_->lastMouseDown;
  if (press.window.lock().get() != shown.get() || !web_->inBar(press)) return;
  if (!(systemUptime() - press.timestamp < 1.0)) return;
  if (press.clickCount != clicks) return;
  double zoom = std::max(0.1, web_->pageZoom());
  appkit::Point inView{press.locationInWindow.x - web_->frame().minX(),
                       press.locationInWindow.y - web_->frame().minY()};
  // The page counts y from the top, an unflipped view from the bottom: in a height of 800, 790
  // becomes 10.
  if (!web_->isFlipped()) inView.y = web_->bounds().height() - inView.y;
  if (!(std::abs(inView.x / zoom - at.x) < 4.0) || !(std::abs(inView.y / zoom - at.y) < 4.0)) return;
  if (clicks == 2) {
    titleBarDoubleClick(*shown);
    return;
  }
  // The button may have been released before the message arrived; then no drag starts.
  if (clicks == 1 && (pressedMouseButtons() & 1u) != 0) shown->performWindowDrag();
}

}  // namespace vesk
