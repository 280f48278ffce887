#include "web/web_window.hpp"

#include "foundation/constants.hpp"
#include "base/bundle.hpp"
#include "web/mac_passkeys.hpp"
#include "web/passkey_rules.hpp"
#include "web/weak_passkey_steps.hpp"
#include "web/web_helpers.hpp"

namespace vesk {
namespace {

constexpr const char* WINDOW_TITLE = "Vesk";
constexpr const char* FRAME_NAME = "VeskMain";
constexpr const char* RENDERING_FEATURE = "PreferPageRenderingUpdatesNear60FPSEnabled";
constexpr std::uint64_t WINDOW_STYLE = appkit::StyleMask::titled | appkit::StyleMask::closable |
                                       appkit::StyleMask::miniaturizable | appkit::StyleMask::resizable |
                                       appkit::StyleMask::fullSizeContentView;

const appkit::Rect CONTENT = appkit::makeRect(0, 0, 1200, 800);

WebViewConfiguration makeConfiguration(const Paths& paths) {
  WebViewConfiguration configuration;
  configuration.websiteDataStore = WebsiteDataStore::defaultDataStore();
  // On a display the engine keeps the store's data and cache here.
  configuration.websiteDataStore->setFolders(paths.appSupport() / "WebKit" / "WebsiteData",
                                             paths.appSupport() / "WebKit" / "Cache");
  configuration.applicationNameForUserAgent = userAgentName();
  configuration.mediaTypesRequiringUserActionForPlayback = MediaTypes::none;
  configuration.preferences->elementFullscreenEnabled = true;
  configuration.preferences->javaScriptCanOpenWindowsAutomatically = true;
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

void WeakHandler::userContentController(UserContentController& controller, const ScriptMessage& message) {
  if (auto alive = target.lock()) alive->userContentController(controller, message);
}

std::string userAgentName(const std::filesystem::path& browserBundle) {
  std::string version = infoValueIn(browserBundle, "CFBundleShortVersionString").value_or("26.0");
  return "Version/" + version + " Safari/605.1.15 VeskMac/" + VERSION;
}

std::string userAgentName() { return userAgentName("/Applications/Safari.app"); }

bool WebWindow::renderAtDisplayRate(WebPreferences& preferences) {
  if (!WebPreferences::classRespondsTo(WebPreferences::featuresSelector)) return false;
  if (!preferences.respondsTo(WebPreferences::setEnabledSelector) ||
      !preferences.respondsTo(WebPreferences::isEnabledSelector)) {
    return false;
  }
  auto features = WebPreferences::features();
  if (!features || features->empty()) return false;
  for (const auto& feature : *features) {
    if (!feature || feature->key != RENDERING_FEATURE) continue;
    preferences.setEnabled(false, *feature);
    return !preferences.isEnabled(*feature);
  }
  return false;
}

std::shared_ptr<WebWindow> WebWindow::make(const Core& core, const std::string& server) {
  auto web = PageView::make(CONTENT, makeConfiguration(core.paths));
  auto window = makeWindow(web);
  auto made = std::make_shared<WebWindow>(Passkey{}, core, server, web, window);
  made->wire();
  return made;
}

WebWindow::WebWindow(Passkey, const Core& core, std::string server, std::shared_ptr<PageView> web,
                     std::shared_ptr<appkit::Window> window)
    : appkit::WindowController(std::move(window)),
      server(std::move(server)),
      core(core),
      web(std::move(web)),
      passkeys(MacPasskeys::steps()) {}

// Everything that hands this window out, which needs it held by a shared_ptr.
void WebWindow::wire() {
  std::weak_ptr<WebWindow> weak = weak_from_this();
  window()->setDelegate(weak);
  if (!window()->setFrameUsingName(FRAME_NAME)) window()->center();
  window()->setFrameAutosaveName(FRAME_NAME);

  web->setNavigationDelegate(weak);
  web->setUIDelegate(weak);
  web->allowsBackForwardNavigationGestures = true;
  web->isInspectable = true;

  auto controller = web->configuration().userContentController;
  controller->addUserScript(UserScript{bridgeScript(server, VERSION, chromeMetrics(*window())),
                                       UserScriptInjectionTime::atDocumentStart, true, ContentWorld::page});
  controller->addScriptMessageHandler(std::make_shared<WeakHandler>(weak), ContentWorld::page, "veskMac");

  passkeys->allowed = [weak](const ScriptMessage& message) {
    auto self = weak.lock();
    if (!self) return false;
    auto from = message.webView.lock();
    if (!from || from.get() != self->web.get()) return false;
    if (!self->web->url()) return false;
    return self->sameServer(*self->web->url());
  };
  passkeys->anchor = [weak]() -> std::shared_ptr<PresentationAnchor> {
    auto self = weak.lock();
    return self ? self->window() : nullptr;
  };
  controller->addScriptMessageHandler(std::make_shared<WeakPasskeySteps>(passkeys), ContentWorld::page,
                                      PasskeyRules::handler);

  titleObserver = web->observeTitle([weak](const std::optional<std::string>& title) {
    if (auto self = weak.lock()) self->applyTitle(title);
  });

  const std::pair<appkit::WindowNotification, bool> fullScreen[] = {
      {appkit::WindowNotification::didEnterFullScreen, true},
      {appkit::WindowNotification::willExitFullScreen, false},
      {appkit::WindowNotification::didExitFullScreen, false},
  };
  for (const auto& [notification, state] : fullScreen) {
    fullScreenObservers.push_back(window()->addObserver(notification, [weak, state = state] {
      if (auto self = weak.lock()) self->applyChrome(state);
    }));
  }
}

WebWindow::~WebWindow() {
  for (auto token : fullScreenObservers) window()->removeObserver(token);
}

void WebWindow::applyTitle(const std::optional<std::string>& title) {
  std::string text = title.value_or("");
  if (!window()) return;
  window()->setTitle(text.empty() ? WINDOW_TITLE : text);
}

std::optional<std::uint64_t> WebWindow::willUseFullScreenPresentationOptions(appkit::Window&, std::uint64_t proposed) {
  return proposed | appkit::PresentationOptions::fullScreen | appkit::PresentationOptions::autoHideMenuBar |
         appkit::PresentationOptions::autoHideToolbar;
}

}  // namespace vesk
