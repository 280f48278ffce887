#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/appkit/view.hpp"
#include "platform/web/download.hpp"
#include "platform/web/mouse_event.hpp"
#include "platform/web/navigation.hpp"
#include "platform/web/open_panel.hpp"
#include "platform/web/user_content_controller.hpp"
#include "platform/web/web_engine.hpp"
#include "platform/web/web_preferences.hpp"
#include "platform/web/website_data_store.hpp"

namespace vesk {

// Media that may not play before the person does something; none: all may.
namespace MediaTypes {
inline constexpr std::uint64_t none = 0;
inline constexpr std::uint64_t audio = 1 << 0;
inline constexpr std::uint64_t video = 1 << 1;
inline constexpr std::uint64_t all = audio | video;
}  // namespace MediaTypes

// How a web view is set up. A web view keeps a copy; the controller, store and
// preferences are shared objects, so every view made from one configuration
// shares them (a popup shares its opener's script handlers).
struct WebViewConfiguration {
  std::shared_ptr<WebsiteDataStore> websiteDataStore = WebsiteDataStore::defaultDataStore();
  std::shared_ptr<UserContentController> userContentController = std::make_shared<UserContentController>();
  std::shared_ptr<WebPreferences> preferences = std::make_shared<WebPreferences>();
  std::string applicationNameForUserAgent;
  std::uint64_t mediaTypesRequiringUserActionForPlayback = MediaTypes::all;
};

// The size the page asked for in window.open; absent parts were not given.
struct WindowFeatures {
  std::optional<double> width;
  std::optional<double> height;
};

enum class MediaCaptureType { camera, microphone, cameraAndMicrophone };
enum class PermissionDecision { prompt, grant, deny };
enum class MediaCaptureState { none, active, muted };

// What a web view asks of the application's interface. The defaults stand for a
// delegate that does not implement the method.
class UIDelegate {
 public:
  virtual ~UIDelegate();
  // A page opens a window; the answer is the web view it loads in, or none.
  virtual std::shared_ptr<WebView> createWebView(WebView& webView, const WebViewConfiguration& configuration,
                                                 const NavigationAction& action, const WindowFeatures& features);
  virtual void webViewDidClose(WebView& webView);
  virtual void requestMediaCapturePermission(WebView& webView, const SecurityOrigin& origin, const FrameInfo& frame,
                                             MediaCaptureType type,
                                             std::function<void(PermissionDecision)> decisionHandler);
  virtual void runOpenPanel(WebView& webView, const OpenPanelParameters& parameters, const FrameInfo& frame,
                            std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion);
  virtual void runJavaScriptAlertPanel(WebView& webView, const std::string& message, const FrameInfo& frame,
                                       std::function<void()> completion);
  virtual void runJavaScriptConfirmPanel(WebView& webView, const std::string& message, const FrameInfo& frame,
                                         std::function<void(bool)> completion);
  virtual void runJavaScriptTextInputPanel(WebView& webView, const std::string& prompt,
                                           const std::optional<std::string>& defaultText, const FrameInfo& frame,
                                           std::function<void(std::optional<std::string>)> completion);
};

// An observation of a web view property; ends when it is destroyed.
class KeyValueObservation {
 public:
  explicit KeyValueObservation(std::function<void()> end) : end_(std::move(end)) {}
  ~KeyValueObservation() {
    if (end_) end_();
  }
  KeyValueObservation(const KeyValueObservation&) = delete;
  KeyValueObservation& operator=(const KeyValueObservation&) = delete;

 private:
  std::function<void()> end_;
};

// A web view (WebKit's WKWebView). An engine shows its pages: on a display the
// live module's, which loads them and plays the page's side itself (see
// web_engine.hpp); otherwise the headless one (platform/headless), where no page
// runs and a WebViewDriver plays the page's side (server answers, clicks,
// script messages, windows opened, dialogs, downloads). The view keeps what the
// application asks of it (loads, scripts run, zoom) and what the engine reports.
//
// Addresses take the engine's form (Url::normalized()) as they enter a
// navigation, so delegates and url() see what the engine would report.
class WebView : public appkit::View, public std::enable_shared_from_this<WebView> {
 public:
  static std::shared_ptr<WebView> make(appkit::Rect frame, WebViewConfiguration configuration);
  WebView(appkit::Rect frame, WebViewConfiguration configuration);
  ~WebView() override;

  const WebViewConfiguration& configuration() const { return configuration_; }

  std::shared_ptr<NavigationDelegate> navigationDelegate() const { return navigationDelegate_.lock(); }
  void setNavigationDelegate(std::weak_ptr<NavigationDelegate> delegate) { navigationDelegate_ = std::move(delegate); }
  std::shared_ptr<UIDelegate> uiDelegate() const { return uiDelegate_.lock(); }
  void setUIDelegate(std::weak_ptr<UIDelegate> delegate) { uiDelegate_ = std::move(delegate); }

  bool allowsBackForwardNavigationGestures = false;
  bool isInspectable = false;

  // The committed page's address; none before the first commit.
  const std::optional<Url>& url() const { return url_; }
  const std::optional<std::string>& title() const { return title_; }
  // Runs `changed` after every change of the title, with the new value.
  std::unique_ptr<KeyValueObservation> observeTitle(std::function<void(const std::optional<std::string>&)> changed);

  void load(const URLRequest& request);
  void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL);
  void reload();
  bool canGoBack() const;
  bool canGoForward() const;
  void goBack();
  void goForward();
  bool isLoading() const;

  // Runs a script in the main frame of the page content world; the completion
  // (optional) gets its result or error text on a later turn of the main queue.
  void evaluateJavaScript(
      const std::string& script,
      std::function<void(std::optional<nlohmann::json>, std::optional<std::string>)> completion = {});

  double pageZoom() const { return pageZoom_; }
  void setPageZoom(double zoom);

  // Whether a live engine shows this view's pages (on a display); it then shows
  // them in a window of its own on screen that follows the view's window.
  bool isLive() const { return live_; }
  void setFrame(appkit::Rect frame) override;

  MediaCaptureState microphoneCaptureState() const { return microphone_; }
  MediaCaptureState cameraCaptureState() const { return camera_; }

  // Whether the view shows a response of this type itself.
  static bool canShowMIMEType(const std::string& mimeType);

  // The first click in an inactive window: whether it acts at once.
  virtual bool acceptsFirstMouse(const std::optional<MouseEvent>& event);
  // A press handed to the page.
  virtual void mouseDown(const MouseEvent& event);

  // What the application asked of the view (tests read these).
  const std::vector<URLRequest>& loads() const { return loads_; }
  const std::vector<std::string>& loadedHTML() const { return html_; }
  const std::vector<std::string>& evaluatedScripts() const { return scripts_; }
  int reloadCount() const { return reloads_; }
  int pressesToPage() const { return pagePresses_; }

 private:
  friend class WebEngineHost;

  void setTitle(std::optional<std::string> title);

  WebViewConfiguration configuration_;
  std::weak_ptr<NavigationDelegate> navigationDelegate_;
  std::weak_ptr<UIDelegate> uiDelegate_;
  std::optional<Url> url_;
  std::optional<std::string> title_;
  std::map<std::uint64_t, std::function<void(const std::optional<std::string>&)>> titleObservers_;
  std::uint64_t nextObserver_ = 1;
  double pageZoom_ = 1.0;
  MediaCaptureState microphone_ = MediaCaptureState::none;
  MediaCaptureState camera_ = MediaCaptureState::none;
  std::vector<URLRequest> loads_;
  std::vector<std::string> html_;
  std::vector<std::string> scripts_;
  int reloads_ = 0;
  int pagePresses_ = 0;
  bool live_ = false;
  std::unique_ptr<WebEngine> engine_;
};

}  // namespace vesk
