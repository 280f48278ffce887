#pragma once

#include <memory>
#include <optional>

#include "platform/appkit/window.hpp"
#include "platform/web/mouse_event.hpp"
#include "platform/web/web_view.hpp"

namespace vesk {

// The web view of the main web window. Its window's content runs under a
// transparent title bar, so the view decides who moves the window from the top
// strip: itself, while a page that is not the server's is shown, or the
// server's page through the bridge.
class PageView : public WebView {
 public:
  static std::shared_ptr<PageView> make(appkit::Rect frame, WebViewConfiguration configuration);
  PageView(appkit::Rect frame, WebViewConfiguration configuration);

  // The last press the view received; a drag request of the page is matched
  // against it.
  std::optional<MouseEvent> lastMouseDown;
  // True while the view treats its top strip as the title bar itself.
  bool dragsItself = true;

  // Whether the event lies in the window's top strip (never in full screen).
  bool inBar(const MouseEvent& event) const;

  bool acceptsFirstMouse(const std::optional<MouseEvent>& event) override;
  void mouseDown(const MouseEvent& event) override;
};

// A double click on a title bar: what the person chose in the system settings
// (minimise, nothing, or zoom).
void titleBarDoubleClick(appkit::Window& window);

}  // namespace vesk
