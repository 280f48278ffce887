/*
 * Gives a page the new window it asks for when the address is on the server or has the about
 * scheme, and answers null otherwise. The list is this object's hold on each popup: opening adds
 * it, and its closed callback takes it out, so close has just to shut the native window.
 */
#include "web/web_popups.hpp"

#include <algorithm>

#include "platform/appkit/workspace.hpp"
#include "web/session_rules.hpp"

namespace vesk {
namespace {

constexpr double DEFAULT_WIDTH = 760;
constexpr double DEFAULT_HEIGHT = 720;

}  // namespace

WebPopups::WebPopups(std::string server) : server_(std::move(server)) {}

std::shared_ptr<WebView> WebPopups::open(const WebViewConfiguration& configuration, const NavigationAction& action,
                                         const WindowFeatures& features, std::weak_ptr<WebWindow> owner) {
  if (!action.request.url) return nullptr;
  const Url& url = *action.request.url;
  std::string scheme = url.scheme.value_or("");
  if (!urlOnServer(server_, url) && scheme != "about") {
    // Only the person hands an address to the system.
    if (isWebOrMail(scheme) && action.isUserInitiated) appkit::Workspace::shared().open(url);
    return nullptr;
  }
  // Each side falls back by itself: a page asking for width 500 and no height gets 500 by 720.
  appkit::Size size{features.width.value_or(DEFAULT_WIDTH), features.height.value_or(DEFAULT_HEIGHT)};
  auto popup = PopupWindow::make(configuration, size, std::move(owner), scheme == "about");
  windows_.push_back(popup);
  // The popup stores this callback, so a strong reference to itself here would be a cycle that
  // keeps it alive.
  popup->closed = [weakSelf = weak_from_this(), weakPopup = std::weak_ptr(popup)] {
    auto self = weakSelf.lock();
    auto gone = weakPopup.lock();
    if (!self || !gone) return;
    std::erase(self->windows_, gone);
  };
  return popup->web;
}

void WebPopups::close(WebView& webView) {
  auto asking = std::find_if(windows_.begin(), windows_.end(),
                             [&](const std::shared_ptr<PopupWindow>& popup) { return popup->web.get() == &webView; });
  if (asking == windows_.end()) return;
  // Held for the close, which takes it out of the list.
  auto popup = *asking;
  popup->window->close();
}

}  // namespace vesk
