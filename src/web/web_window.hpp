#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "platform/appkit/menu.hpp"
#include "platform/appkit/window.hpp"
#include "platform/appkit/window_controller.hpp"
#include "platform/web/download.hpp"
#include "platform/web/navigation.hpp"
#include "platform/web/user_content_controller.hpp"
#include "platform/web/web_view.hpp"
#include "web/page_bridge.hpp"
#include "web/page_chrome.hpp"
#include "web/page_view.hpp"
#include "web/passkey_steps.hpp"
#include "web/popup_window.hpp"
#include "web/web_downloads.hpp"
#include "web/web_popups.hpp"
#include "web/web_session.hpp"

namespace vesk {

// Forwards the page's "veskMac" messages to a handler it holds weakly, so the
// web view's content controller does not keep the window alive.
class WeakHandler : public ScriptMessageHandler {
 public:
  explicit WeakHandler(std::weak_ptr<ScriptMessageHandler> target) : target(std::move(target)) {}
  std::weak_ptr<ScriptMessageHandler> target;
  void userContentController(UserContentController& controller, const ScriptMessage& message) override;
};

// The application name the web view adds to its user agent: the browser's
// version, "Safari/605.1.15" and "VeskMac/" with the application's version.
std::string userAgentName();
// The same, reading the browser's version from the bundle at that path.
std::string userAgentName(const std::filesystem::path& browserBundle);

// The window that shows the service's web application for one server. Made
// only with make(); hidden until the caller shows it, empty until open().
// Held by shared_ptr: the web view, its content controller and every closure
// handed out refer to it weakly. Its methods are the surface the application
// and the engine call; the session, the downloads, the popups and the title-bar
// chrome keep their own state. Main queue only.
class WebWindow : public appkit::WindowController,
                  public appkit::WindowDelegate,
                  public NavigationDelegate,
                  public UIDelegate,
                  public ScriptMessageHandler,
                  public DownloadDelegate,
                  public std::enable_shared_from_this<WebWindow> {
 public:
  // `now` gives the present moment to the session (the system clock when empty).
  static std::shared_ptr<WebWindow> make(const Core& core, const std::string& server, WebSession::Now now = {});
  ~WebWindow() override;

  const std::string server;
  const Core core;
  const std::shared_ptr<PageView> web;
  const std::shared_ptr<PasskeySteps> passkeys;

  // Set by the application: a sign-out with a message to show, or none for a
  // plain one; and the page's request for the settings.
  void setOnSignedOut(std::function<void(const std::optional<std::string>&)> handler);
  void setOnOpenSettings(std::function<void()> handler);
  const std::function<void(const std::optional<std::string>&)>& onSignedOut() const { return onSignedOut_; }

  const WebSession& session() const { return *session_; }
  const WebDownloads& downloads() const { return downloads_; }
  const std::vector<std::shared_ptr<PopupWindow>>& popups() const { return popups_->windows(); }

  // Construction.
  static bool renderAtDisplayRate(WebPreferences& preferences);
  std::optional<std::uint64_t> willUseFullScreenPresentationOptions(appkit::Window& window,
                                                                    std::uint64_t proposed) override;

  // Session and navigation. The completions run on the main queue.
  void ensureSession(bool force, std::function<void(bool)> done);
  void open(const std::optional<std::string>& route, std::function<void()> done = {});
  void tradeAgain();
  void showOffline(const std::string& message);
  bool sameServer(const Url& url) const;

  void decidePolicyFor(WebView& webView, const NavigationAction& action,
                       std::function<void(NavigationActionPolicy)> decisionHandler) override;
  void decidePolicyFor(WebView& webView, const NavigationResponse& response,
                       std::function<void(NavigationResponsePolicy)> decisionHandler) override;
  void didFailProvisionalNavigation(WebView& webView, const NavigationError& error) override;
  void didCommit(WebView& webView) override;
  void webContentProcessDidTerminate(WebView& webView) override;

  // The page bridge and the title-bar chrome.
  static ChromeMetrics chromeMetrics(const appkit::Window& window);
  void applyChrome(std::optional<bool> fullScreen = std::nullopt);
  bool sameServer(const SecurityOrigin& origin) const;
  void userContentController(UserContentController& controller, const ScriptMessage& message) override;
  void dragWindow(appkit::Point at, int clicks);

  // Popups, media, panels and dialogs (the web views' interface delegate).
  std::shared_ptr<WebView> createWebView(WebView& webView, const WebViewConfiguration& configuration,
                                         const NavigationAction& action, const WindowFeatures& features) override;
  void webViewDidClose(WebView& webView) override;
  void requestMediaCapturePermission(WebView& webView, const SecurityOrigin& origin, const FrameInfo& frame,
                                     MediaCaptureType type,
                                     std::function<void(PermissionDecision)> decisionHandler) override;
  void runOpenPanel(WebView& webView, const OpenPanelParameters& parameters, const FrameInfo& frame,
                    std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) override;
  void runJavaScriptAlertPanel(WebView& webView, const std::string& message, const FrameInfo& frame,
                               std::function<void()> completion) override;
  void runJavaScriptConfirmPanel(WebView& webView, const std::string& message, const FrameInfo& frame,
                                 std::function<void(bool)> completion) override;
  void runJavaScriptTextInputPanel(WebView& webView, const std::string& prompt,
                                   const std::optional<std::string>& defaultText, const FrameInfo& frame,
                                   std::function<void(std::optional<std::string>)> completion) override;

  // Downloads.
  void navigationActionDidBecome(WebView& webView, const NavigationAction& action,
                                 const std::shared_ptr<Download>& download) override;
  void navigationResponseDidBecome(WebView& webView, const NavigationResponse& response,
                                   const std::shared_ptr<Download>& download) override;
  void decideDestination(Download& download, const URLResponse& response, const std::string& suggestedFilename,
                         std::function<void(std::optional<std::filesystem::path>)> completion) override;
  void downloadDidFinish(Download& download) override;
  void didFailWithError(Download& download, const NavigationError& error,
                        const std::optional<std::string>& resumeData) override;
  // The Downloads folder the window saves into.
  std::filesystem::path downloadsFolder() const;
  // The sheet of a download that did not finish, with the reason.
  void showDownloadFailure(const std::string& description);

  // Page commands of the View menu (the sender is ignored), and routes.
  void reloadPage(appkit::MenuItem* sender = nullptr);
  void zoomIn(appkit::MenuItem* sender = nullptr);
  void zoomOut(appkit::MenuItem* sender = nullptr);
  void actualSize(appkit::MenuItem* sender = nullptr);
  void goBack(appkit::MenuItem* sender = nullptr);
  void goForward(appkit::MenuItem* sender = nullptr);
  void setPageZoom(double zoom);
  void go(const std::string& route);

 private:
  struct Passkey {};

 public:
  WebWindow(Passkey, const Core& core, std::string server, std::shared_ptr<PageView> web,
            std::shared_ptr<appkit::Window> window);

 private:
  void wire(WebSession::Now now);
  void applyTitle(const std::optional<std::string>& title);

  std::function<void(const std::optional<std::string>&)> onSignedOut_ = [](const std::optional<std::string>&) {};
  std::function<void()> onOpenSettings_ = [] {};
  // Made by wire(): its sign-outs reach the window weakly.
  std::shared_ptr<WebSession> session_;
  WebDownloads downloads_;
  const std::shared_ptr<WebPopups> popups_;
  PageChrome chrome_;
  std::unique_ptr<KeyValueObservation> titleObserver_;
  std::vector<appkit::Window::ObserverToken> fullScreenObservers_;
};

}  // namespace vesk
