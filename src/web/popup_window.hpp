#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/appkit/window.hpp"
#include "platform/web/navigation.hpp"
#include "platform/web/web_view.hpp"

namespace vesk {

class WebWindow;

// Whether a page's address of that scheme is handed to the system (a web or
// mail address) when the popup rules keep it out of a window.
bool isWebOrMail(const std::string& scheme);

// A window the service's page opened: a plain web view in a titled window of
// its own. Its owner answers its dialogs, panels and further windows, and owns
// it until its window closes.
class PopupWindow : public NavigationDelegate,
                    public appkit::WindowDelegate,
                    public std::enable_shared_from_this<PopupWindow> {
 public:
  static std::shared_ptr<PopupWindow> make(const WebViewConfiguration& configuration, appkit::Size size,
                                           std::weak_ptr<WebWindow> owner, bool blank);

  const std::shared_ptr<WebView> web;
  const std::shared_ptr<appkit::Window> window;
  const std::weak_ptr<WebWindow> owner;
  // Opened on an "about" address and not yet sent to a real page.
  bool blank;
  std::function<void()> closed = [] {};

  void decidePolicyFor(WebView& webView, const NavigationAction& action,
                       std::function<void(NavigationActionPolicy)> decisionHandler) override;
  using NavigationDelegate::decidePolicyFor;
  void navigationActionDidBecome(WebView& webView, const NavigationAction& action,
                                 const std::shared_ptr<Download>& download) override;
  void navigationResponseDidBecome(WebView& webView, const NavigationResponse& response,
                                   const std::shared_ptr<Download>& download) override;
  void windowWillClose(appkit::Window& window) override;

 private:
  struct Passkey {};

 public:
  PopupWindow(Passkey, std::shared_ptr<WebView> web, std::shared_ptr<appkit::Window> window,
              std::weak_ptr<WebWindow> owner, bool blank);
};

}  // namespace vesk
