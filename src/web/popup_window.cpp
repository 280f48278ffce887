/*
 * Builds a window around a web view that a page asked for and judges the first real address it
 * loads. make() wires the parts: the owner becomes the UI delegate, the popup itself the
 * navigation and window delegate. While blank is true, decidePolicyFor waits for the first
 * main-frame load beyond "about", then keeps the popup or closes it. Closing ends in the closed
 * callback, and downloads are passed to the owner.
 */
#include "web/popup_window.hpp"

#include "platform/appkit/workspace.hpp"
#include "web/web_window.hpp"

namespace vesk {
namespace {

constexpr std::uint64_t POPUP_STYLE = appkit::StyleMask::titled | appkit::StyleMask::closable |
                                      appkit::StyleMask::miniaturizable | appkit::StyleMask::resizable;

}  // namespace

bool isWebOrMail(const std::string& scheme) { return scheme == "http" || scheme == "https" || scheme == "mailto"; }

std::shared_ptr<PopupWindow> PopupWindow::make(const WebViewConfiguration& configuration, appkit::Size size,
                                               std::weak_ptr<WebWindow> owner, bool blank) {
  appkit::Rect content{{0, 0}, size};
  auto web = WebView::make(content, configuration);
  auto window = appkit::Window::make(content, POPUP_STYLE, appkit::BackingStore::buffered, false);
  auto popup = std::make_shared<PopupWindow>(Passkey{}, web, window, owner, blank);
  web->setUIDelegate(owner);
  web->setNavigationDelegate(popup);
  web->isInspectable = true;
  window->setContentView(web);
  window->setTitle("Vesk");
  // The shared_ptr decides the window's lifetime; AppKit's release on close would leave it
  // pointing at a freed window.
  window->setReleasedWhenClosed(false);
  window->setDelegate(popup);
  window->center();
  window->makeKeyAndOrderFront();
  return popup;
}

PopupWindow::PopupWindow(Passkey, std::shared_ptr<WebView> web, std::shared_ptr<appkit::Window> window,
                         std::weak_ptr<WebWindow> owner, bool blank)
    : web(std::move(web)), window(std::move(window)), owner(std::move(owner)), blank(blank) {}

void PopupWindow::decidePolicyFor(WebView&, const NavigationAction& action,
                                  std::function<void(NavigationActionPolicy)> decisionHandler) {
  if (!action.request.url) {
    decisionHandler(NavigationActionPolicy::cancel);
    return;
  }
  if (action.shouldPerformDownload) {
    decisionHandler(NavigationActionPolicy::download);
    return;
  }
  const Url& url = *action.request.url;
  std::string scheme = url.scheme.value_or("");
  // Sub-frame loads, loads without a target frame and "about" addresses leave blank set, so a
  // later main-frame load is still judged.
  bool firstRealPage = blank && action.targetFrame && action.targetFrame->isMainFrame && scheme != "about";
  if (!firstRealPage) {
    decisionHandler(NavigationActionPolicy::allow);
    return;
  }
  blank = false;
  // An owner that has gone counts as a foreign server, so the popup closes.
  auto opener = owner.lock();
  if (opener && opener->sameServer(url)) {
    decisionHandler(NavigationActionPolicy::allow);
    return;
  }
  // The answer goes out before close(), which leads to closed() and may let the owner drop this
  // popup; no member is used after it.
  decisionHandler(NavigationActionPolicy::cancel);
  if (isWebOrMail(scheme) && action.isUserInitiated) appkit::Workspace::shared().open(url);
  window->close();
}

void PopupWindow::navigationActionDidBecome(WebView&, const NavigationAction&,
                                            const std::shared_ptr<Download>& download) {
  download->setDelegate(std::weak_ptr<WebWindow>(owner));
}

void PopupWindow::navigationResponseDidBecome(WebView&, const NavigationResponse&,
                                              const std::shared_ptr<Download>& download) {
  download->setDelegate(std::weak_ptr<WebWindow>(owner));
}

void PopupWindow::windowWillClose(appkit::Window&) { closed(); }

}  // namespace vesk
