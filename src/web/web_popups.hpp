#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/web/navigation.hpp"
#include "platform/web/web_view.hpp"
#include "web/popup_window.hpp"

namespace vesk {

class WebWindow;

// The windows the service's page opened from the web window, each kept until
// its window closes. Owned by the web window alone and held by shared_ptr: a
// popup's close refers to it weakly. Main queue only.
class WebPopups : public std::enable_shared_from_this<WebPopups> {
 public:
  explicit WebPopups(std::string server);

  // The web view for a window the page asks for, or none when the address is
  // not the server's (a web or mail address then goes to the system).
  std::shared_ptr<WebView> open(const WebViewConfiguration& configuration, const NavigationAction& action,
                                const WindowFeatures& features, std::weak_ptr<WebWindow> owner);
  // Closes the popup whose page asked to close; nothing for any other view.
  void close(WebView& webView);

  const std::vector<std::shared_ptr<PopupWindow>>& windows() const { return windows_; }

 private:
  const std::string server_;
  std::vector<std::shared_ptr<PopupWindow>> windows_;
};

}  // namespace vesk
