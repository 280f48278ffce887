/*
 * Builds the main browser window and passes on what the web engine and the native window report.
 * Creation has a fixed order: configuration, view, window, controller, then wire, which needs the
 * finished shared_ptr to hand out weak references. From there navigation goes to the session,
 * requests for new windows to the popups and downloads to their own object, while script messages
 * are checked for view, frame and origin before they act. A sign-out from the session and one from
 * the page end in the same handler, the one given to setOnSignedOut.
 */
#include "web/web_window.hpp"

#include "base/bundle.hpp"
#include "base/main_queue.hpp"
#include "foundation/constants.hpp"
#include "web/mac_passkeys.hpp"
#include "web/page_commands.hpp"
#include "web/page_dialogs.hpp"
#include "web/passkey_rules.hpp"
#include "web/session_rules.hpp"
#include "web/weak_passkey_steps.hpp"
#include "web/web_helpers.hpp"

namespace vesk {
namespace {

constexpr const char* WINDOW_TITLE = "Vesk";
// Names both the toolbar and the saved window frame, so a changed value makes the window forget
// its last place.
constexpr const char* FRAME_NAME = "VeskMain";
constexpr const char* RENDERING_FEATURE = "PreferPageRenderingUpdatesNear60FPSEnabled";
// fullSizeContentView lets the page reach under the title bar, which makeWindow makes transparent
// and without title or separator.
constexpr std::uint64_t WINDOW_STYLE = appkit::StyleMask::titled | appkit::StyleMask::closable |
                                       appkit::StyleMask::miniaturizable | appkit::StyleMask::resizable |
                                       appkit::StyleMask::fullSizeContentView;

const appkit::Rect CONTENT = appkit::makeRect(0, 0, 1200, 800);

// Everything is set before the view is made from the configuration, as the engine takes most of
// these settings at creation.
WebViewConfiguration makeConfiguration(const Paths& paths) {
  WebViewConfiguration configuration;
  configuration.websiteDataStore = WebsiteDataStore::defaultDataStore();
  // On a display the engine keeps the store's data and cache here.
  configuration.websiteDataStore->setFolders(paths.appSupport() / "WebKit" / "WebsiteData",
                                             paths.appSupport() / "WebKit" / "Cache");
  configuration.applicationNameForUserAgent = userAgentName();
  // No media type needs a click first, so the page can start sound and video by itself.
  configuration.mediaTypesRequiringUserActionForPlayback = MediaTypes::none;
  configuration.preferences->elementFullscreenEnabled = true;
  configuration.preferences->javaScriptCanOpenWindowsAutomatically = true;
  // The result is not needed: where the feature cannot be switched, the page keeps the engine's
  // usual rate.
  WebWindow::renderAtDisplayRate(*configuration.preferences);
  return configuration;
}

std::shared_ptr<appkit::Window> makeWindow(const std::shared_ptr<PageView>& web) {
  auto window = appkit::Window::make(CONTENT, WINDOW_STYLE, appkit::BackingStore::buffered, false);
  window->setTitle(WINDOW_TITLE);
  window->setTitleVisibility(appkit::TitleVisibility::hidden);
  window->setTitlebarAppearsTransparent(true);
  window->setTitlebarSeparatorStyle(appkit::TitlebarSeparatorStyle::none);
  window->setToolbar(appkit::Toolbar{FRAME_NAME, appkit::ToolbarStyle::unified});
  window->setMinSize({420, 560});
  window->setContentView(web);
  window->setTabbingMode(appkit::TabbingMode::disallowed);
  return window;
}

}  // namespace

// The content controller keeps its handlers alive, and the window owns the view that owns the
// controller. Passing messages through a weak target breaks that circle; after the window is gone,
// a message is dropped.
void WeakHandler::userContentController(UserContentController& controller, const ScriptMessage& message) {
  if (auto alive = target.lock()) alive->userContentController(controller, message);
}

// Takes the version from the browser's bundle, so the name follows the one installed. If the
// bundle has none, the result is "Version/26.0 Safari/605.1.15 VeskMac/" followed by this app's
// VERSION.
std::string userAgentName(const std::filesystem::path& browserBundle) {
  std::string version = infoValueIn(browserBundle, "CFBundleShortVersionString").value_or("26.0");
  return "Version/" + version + " Safari/605.1.15 VeskMac/" + VERSION;
}

std::string userAgentName() { return userAgentName("/Applications/Safari.app"); }

// Turns off the engine's preference for about 60 frames a second, so that faster displays can be
// used in full. The switch may be absent from an engine, so each selector is probed before it is
// called. True means that the feature was found and reads as off afterwards; any missing piece
// gives false and changes nothing.
bool WebWindow::renderAtDisplayRate(WebPreferences& preferences) {
  if (!WebPreferences::classRespondsTo(WebPreferences::featuresSelector)) return false;
  if (!preferences.respondsTo(WebPreferences::setEnabledSelector) ||
      !preferences.respondsTo(WebPreferences::isEnabledSelector)) {
    return false;
  }
  auto features = WebPreferences::features();
  if (!features || features->empty()) return false;
  for (const auto& feature : *features) {
    // Null entries are skipped, and so are features with another key.
    if (!feature || feature->key != RENDERING_FEATURE) continue;
    preferences.setEnabled(false, *feature);
    return !preferences.isEnabled(*feature);
  }
  return false;
}

// The controller must already be held by a shared_ptr when wire runs, because weak_from_this is
// empty during construction and every callback would then find no window.
std::shared_ptr<WebWindow> WebWindow::make(const Core& core, const std::string& server, WebSession::Now now) {
  requireMainQueue();
  auto web = PageView::make(CONTENT, makeConfiguration(core.paths));
  auto window = makeWindow(web);
  auto made = std::make_shared<WebWindow>(Passkey{}, core, server, web, window);
  made->wire(std::move(now));
  return made;
}

// The parameters server, web and window are moved from here, so the later initializers read the
// members through this-> and window(); the bare names would give the emptied parameters.
WebWindow::WebWindow(Passkey, const Core& core, std::string server, std::shared_ptr<PageView> web,
                     std::shared_ptr<appkit::Window> window)
    : appkit::WindowController(std::move(window)),
      server(std::move(server)),
      core(core),
      web(std::move(web)),
      passkeys(MacPasskeys::steps()),
      downloads_(core.paths.home, this->window()),
      popups_(std::make_shared<WebPopups>(this->server)),
      chrome_(this->web, this->window()) {}

// Everything that hands this window out, which needs it held by a shared_ptr.
void WebWindow::wire(WebSession::Now now) {
  std::weak_ptr<WebWindow> weak = weak_from_this();
  // The session comes before the delegates, since the navigation callbacks use session_ without a
  // test. The closure reads onSignedOut_ when it runs, so a handler set after make is the one
  // called.
  session_ =
      std::make_shared<WebSession>(core, server, web, std::move(now), [weak](const std::optional<std::string>& why) {
        if (auto self = weak.lock()) self->onSignedOut_(why);
      });
  window()->setDelegate(weak);
  // Centred just when no frame is saved under the name, as on a first start.
  if (!window()->setFrameUsingName(FRAME_NAME)) window()->center();
  window()->setFrameAutosaveName(FRAME_NAME);

  web->setNavigationDelegate(weak);
  web->setUIDelegate(weak);
  web->allowsBackForwardNavigationGestures = true;
  web->isInspectable = true;

  auto controller = web->configuration().userContentController;
  // Runs at document start, so the bridge is there before the page's own scripts, and in the main
  // frame alone. The chrome metrics in it are those measured at this moment.
  controller->addUserScript(UserScript{bridgeScript(server, VERSION, chromeMetrics(*window())),
                                       UserScriptInjectionTime::atDocumentStart, true, ContentWorld::page});
  controller->addScriptMessageHandler(std::make_shared<WeakHandler>(weak), ContentWorld::page, "veskMac");

  // Decides for each message whether the page may use passkeys. The view must be this window's
  // own, its current address must be on the server, and the posting frame must be the main one
  // with an origin on the server. An iframe of another site in the server's page therefore fails
  // at the last step, and a message whose view is already gone fails early.
  passkeys->allowed = [weak](const ScriptMessage& message) {
    auto self = weak.lock();
    if (!self) return false;
    auto from = message.webView.lock();
    if (!from || from.get() != self->web.get()) return false;
    if (!self->web->url() || !self->sameServer(*self->web->url())) return false;
    // The frame that posted, as the engine tells it: the main frame, on the server.
    const auto& frame = message.frameInfo;
    return frame && frame->isMainFrame && frame->securityOrigin && self->sameServer(*frame->securityOrigin);
  };
  // The system's passkey sheet needs a window to stand on; none is given once this one is gone.
  passkeys->anchor = [weak]() -> std::shared_ptr<PresentationAnchor> {
    auto self = weak.lock();
    return self ? self->window() : nullptr;
  };
  controller->addScriptMessageHandler(std::make_shared<WeakPasskeySteps>(passkeys), ContentWorld::page,
                                      PasskeyRules::handler);

  // The observer is kept in a member so that title changes go on arriving after wire returns.
  titleObserver_ = web->observeTitle([weak](const std::optional<std::string>& title) {
    if (auto self = weak.lock()) self->applyTitle(title);
  });

  // Leaving full screen is reported twice: before the change, so the chrome is ready as the window
  // shrinks, and after it, when the window has its final shape. Both set the same state.
  const std::pair<appkit::WindowNotification, bool> fullScreen[] = {
      {appkit::WindowNotification::didEnterFullScreen, true},
      {appkit::WindowNotification::willExitFullScreen, false},
      {appkit::WindowNotification::didExitFullScreen, false},
  };
  for (const auto& [notification, state] : fullScreen) {
    // The state is copied into the closure, because the array it comes from ends with wire. The
    // token is kept for the destructor.
    fullScreenObservers_.push_back(window()->addObserver(notification, [weak, state = state] {
      if (auto self = weak.lock()) self->applyChrome(state);
    }));
  }
}

// The observers were added to the native window, which others may hold longer than this
// controller, so they are taken off by hand.
WebWindow::~WebWindow() {
  requireMainQueue();
  for (auto token : fullScreenObservers_) window()->removeObserver(token);
}

void WebWindow::applyTitle(const std::optional<std::string>& title) {
  std::string text = title.value_or("");
  // A title change can still arrive when the controller has no native window.
  if (!window()) return;
  // A page with no title, or an empty one, shows the app's name.
  window()->setTitle(text.empty() ? WINDOW_TITLE : text);
}

// Adds to what the system proposed and takes nothing away. AppKit accepts autoHideToolbar only
// together with fullScreen and autoHideMenuBar, so the three belong together.
std::optional<std::uint64_t> WebWindow::willUseFullScreenPresentationOptions(appkit::Window&, std::uint64_t proposed) {
  return proposed | appkit::PresentationOptions::fullScreen | appkit::PresentationOptions::autoHideMenuBar |
         appkit::PresentationOptions::autoHideToolbar;
}

void WebWindow::setOnSignedOut(std::function<void(const std::optional<std::string>&)> handler) {
  onSignedOut_ = std::move(handler);
}

void WebWindow::setOnOpenSettings(std::function<void()> handler) { onOpenSettings_ = std::move(handler); }

void WebWindow::ensureSession(bool force, std::function<void(bool)> done) {
  requireMainQueue();
  session_->ensureSession(force, std::move(done));
}

void WebWindow::open(const std::optional<std::string>& route, std::function<void()> done) {
  requireMainQueue();
  session_->open(route, std::move(done));
}

void WebWindow::tradeAgain() {
  requireMainQueue();
  session_->tradeAgain();
}

void WebWindow::showOffline(const std::string& message) {
  requireMainQueue();
  session_->showOffline(message);
}

bool WebWindow::sameServer(const Url& url) const { return urlOnServer(server, url); }

void WebWindow::decidePolicyFor(WebView&, const NavigationAction& action,
                                std::function<void(NavigationActionPolicy)> decisionHandler) {
  session_->decidePolicyFor(action, std::move(decisionHandler));
}

void WebWindow::decidePolicyFor(WebView&, const NavigationResponse& response,
                                std::function<void(NavigationResponsePolicy)> decisionHandler) {
  session_->decidePolicyFor(response, std::move(decisionHandler));
}

void WebWindow::didFailProvisionalNavigation(WebView&, const NavigationError& error) {
  session_->didFailProvisionalNavigation(error);
}

void WebWindow::didCommit(WebView&) {
  // The session first settles whether the view moves the window itself, then the chrome is applied
  // for the new page.
  session_->didCommit();
  applyChrome();
}

// When the page's process ends, the view is left blank until it loads again. This also serves
// popups that report here, since the view passed in is the one reloaded.
void WebWindow::webContentProcessDidTerminate(WebView& webView) { webView.reload(); }

ChromeMetrics WebWindow::chromeMetrics(const appkit::Window& window) { return measureChrome(window); }
void WebWindow::applyChrome(std::optional<bool> fullScreen) { chrome_.apply(fullScreen); }
bool WebWindow::sameServer(const SecurityOrigin& origin) const { return originOnServer(server, origin); }
void WebWindow::dragWindow(appkit::Point at, int clicks) { chrome_.drag(at, clicks); }

// Only the main frame of the server's own page in this window's own view is
// heard: a popup, whatever it shows, never reaches the window's commands.
void WebWindow::userContentController(UserContentController&, const ScriptMessage& message) {
  requireMainQueue();
  auto from = message.webView.lock();
  // The address is compared with this window's view, so another view showing the very same page is
  // still refused.
  if (!from || from.get() != web.get()) return;
  bool fromServer = message.frameInfo && message.frameInfo->isMainFrame && message.frameInfo->securityOrigin &&
                    sameServer(*message.frameInfo->securityOrigin);
  if (!fromServer) return;
  // A body that is no known command is ignored without an answer.
  auto command = readBridgeCommand(message.body);
  if (!command) return;
  if (std::holds_alternative<SignOutCommand>(*command)) {
    onSignedOut_(std::nullopt);
    return;
  }
  if (std::holds_alternative<OpenSettingsCommand>(*command)) {
    onOpenSettings_();
    return;
  }
  // Dragging is the one kind left after the two tests above. A new command needs its own branch
  // before this line, or std::get throws std::bad_variant_access.
  const auto& drag = std::get<DragWindowCommand>(*command);
  dragWindow({drag.x, drag.y}, drag.clicks);
}

std::shared_ptr<WebView> WebWindow::createWebView(WebView&, const WebViewConfiguration& configuration,
                                                  const NavigationAction& action, const WindowFeatures& features) {
  // A null result tells the engine that no window opens. The popup gets this window as a weak
  // owner, so it does not keep it alive.
  return popups_->open(configuration, action, features, weak_from_this());
}

void WebWindow::webViewDidClose(WebView& webView) { popups_->close(webView); }

// Granted without a question only to the server's own page in this window's
// view: never to a popup, an iframe, or a frame whose origin cannot be told.
// Everything else is left to the person.
void WebWindow::requestMediaCapturePermission(WebView& webView, const SecurityOrigin& origin, const FrameInfo& frame,
                                              MediaCaptureType,
                                              std::function<void(PermissionDecision)> decisionHandler) {
  // Two origins are checked, that of the frame and the one the engine names for the request, and
  // both must be on the server. A server page in a popup passes neither the view test nor,
  // therefore, the whole, and the person is asked.
  bool own = &webView == web.get() && frame.isMainFrame && frame.securityOrigin && sameServer(*frame.securityOrigin) &&
             sameServer(origin);
  decisionHandler(own ? PermissionDecision::grant : PermissionDecision::prompt);
}

void WebWindow::runOpenPanel(WebView& webView, const OpenPanelParameters& parameters, const FrameInfo&,
                             std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) {
  showOpenPanel(webView, parameters, std::move(completion));
}

void WebWindow::runJavaScriptAlertPanel(WebView&, const std::string& message, const FrameInfo&,
                                        std::function<void()> completion) {
  showAlertPanel(message, std::move(completion));
}

void WebWindow::runJavaScriptConfirmPanel(WebView&, const std::string& message, const FrameInfo&,
                                          std::function<void(bool)> completion) {
  showConfirmPanel(message, std::move(completion));
}

void WebWindow::runJavaScriptTextInputPanel(WebView&, const std::string& prompt,
                                            const std::optional<std::string>& defaultText, const FrameInfo&,
                                            std::function<void(std::optional<std::string>)> completion) {
  showTextInputPanel(prompt, defaultText, std::move(completion));
}

// A download of the main view or of a popup reports to this window.
void WebWindow::navigationActionDidBecome(WebView&, const NavigationAction&,
                                          const std::shared_ptr<Download>& download) {
  // The delegate is weak, so a running download does not keep a closed window alive. The
  // destination, finish and failure callbacks below then reach downloads_.
  download->setDelegate(std::weak_ptr<WebWindow>(weak_from_this()));
}

void WebWindow::navigationResponseDidBecome(WebView&, const NavigationResponse&,
                                            const std::shared_ptr<Download>& download) {
  download->setDelegate(std::weak_ptr<WebWindow>(weak_from_this()));
}

void WebWindow::decideDestination(Download& download, const URLResponse&, const std::string& suggestedFilename,
                                  std::function<void(std::optional<std::filesystem::path>)> completion) {
  downloads_.decideDestination(download, suggestedFilename, std::move(completion));
}

void WebWindow::downloadDidFinish(Download& download) { downloads_.downloadDidFinish(download); }

void WebWindow::didFailWithError(Download& download, const NavigationError& error, const std::optional<std::string>&) {
  downloads_.didFailWithError(download, error);
}

std::filesystem::path WebWindow::downloadsFolder() const { return downloads_.downloadsFolder(); }
void WebWindow::showDownloadFailure(const std::string& description) { downloads_.showDownloadFailure(description); }

void WebWindow::reloadPage(appkit::MenuItem*) { web->reload(); }
// Each step starts from the view's present zoom, so no separate value has to be kept in step with
// it.
void WebWindow::zoomIn(appkit::MenuItem*) { setPageZoom(zoomedIn(web->pageZoom())); }
void WebWindow::zoomOut(appkit::MenuItem*) { setPageZoom(zoomedOut(web->pageZoom())); }
void WebWindow::actualSize(appkit::MenuItem*) { setPageZoom(1.0); }
void WebWindow::goBack(appkit::MenuItem*) { web->goBack(); }
void WebWindow::goForward(appkit::MenuItem*) { web->goForward(); }

// The menu's zoom commands all pass through here, so the chrome is applied again after each change
// and with the new zoom already set.
void WebWindow::setPageZoom(double zoom) {
  requireMainQueue();
  web->setPageZoom(zoom);
  applyChrome();
}

// Changes the fragment in the loaded page, which moves it to the route without a new load.
// jsString adds the quotes and escapes, so a route cannot end the literal early: #/a"b becomes
// location.hash = "#\/a\"b", which the script engine reads back as #/a"b.
void WebWindow::go(const std::string& route) {
  requireMainQueue();
  web->evaluateJavaScript("location.hash = " + jsString(route));
}

}  // namespace vesk
