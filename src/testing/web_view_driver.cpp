/*
 * Drives one web view from a test by two routes. Navigations and server answers go through the
 * headless engine, while dialogs, windows and the end of a load go straight to the view's
 * delegates, which are looked up anew at each call. Calls whose answer may come late return a
 * shared slot, and the completion handler holds its own share of it, so the answer has a place to
 * land even after the caller has let go.
 */
#include "testing/web_view_driver.hpp"

#include <stdexcept>

namespace vesk {
namespace {

// The pointer itself is never null. The optional inside starts empty, which means that no answer
// has come yet.
template <typename T>
WebViewDriver::Slot<T> slot() {
  return std::make_shared<std::optional<T>>();
}

// Plays the page only where no live engine plays it already.
HeadlessWebEngine& headlessEngineOf(WebView& view) {
  auto* engine = HeadlessWebEngine::of(view);
  if (!engine) throw std::invalid_argument("a live engine shows this web view");
  return *engine;
}

}  // namespace

// The view argument has been moved from by the time the engine is looked up, so the lookup goes
// through view_. This needs view_ to stay declared before engine_, as members are initialised in
// that order.
WebViewDriver::WebViewDriver(std::shared_ptr<WebView> view)
    : view_(std::move(view)), engine_(&headlessEngineOf(*view_)) {}

std::optional<Url> WebViewDriver::provisionalURL() const { return engine_->provisionalURL(); }

void WebViewDriver::respond(int status, const std::string& mimeType,
                            std::vector<std::pair<std::string, std::string>> headers) {
  URLResponse response;
  response.url = provisionalURL();
  response.mimeType = mimeType;
  // A local load has no HTTP status, so the given one is dropped and the response keeps its
  // default.
  if (!engine_->provisionalIsLocal()) response.statusCode = status;
  response.headers = std::move(headers);
  respond(response);
}

void WebViewDriver::respond(const URLResponse& response) { engine_->respond(response); }

void WebViewDriver::failProvisional(const NavigationError& error) { engine_->failProvisional(error); }

// Only the navigation delegate hears of this: the engine is not told, and without a delegate
// nothing happens.
void WebViewDriver::finish() {
  if (auto delegate = view_->navigationDelegate()) delegate->didFinish(*view_);
}

void WebViewDriver::setTitle(std::optional<std::string> title) { WebEngineHost::setTitle(*view_, std::move(title)); }

void WebViewDriver::terminateContentProcess() {
  if (auto delegate = view_->navigationDelegate()) delegate->webContentProcessDidTerminate(*view_);
}

void WebViewDriver::setCaptureState(MediaCaptureState microphone, MediaCaptureState camera) {
  WebEngineHost::setCaptureState(*view_, microphone, camera);
}

void WebViewDriver::navigate(const NavigationAction& action) { engine_->navigate(action); }

void WebViewDriver::clickLink(const std::string& url, Target target, bool download) {
  NavigationAction action;
  action.request.url = Url::parse(url);
  action.sourceFrame = FrameInfo{true, std::nullopt};
  // Target::newWindow matches neither test and leaves targetFrame empty, which is how a navigation
  // without a frame to land in is told apart.
  if (target == Target::mainFrame) action.targetFrame = FrameInfo{true, std::nullopt};
  if (target == Target::subFrame) action.targetFrame = FrameInfo{false, std::nullopt};
  action.navigationType = NavigationType::linkActivated;
  action.shouldPerformDownload = download;
  action.isUserInitiated = true;
  navigate(action);
}

// A value and an error both arrive as a Reply, so a filled slot says only that the handler
// answered. Look inside the Reply to tell which it was.
WebViewDriver::Slot<WebViewDriver::Reply> WebViewDriver::postMessage(const std::string& name,
                                                                     const nlohmann::json& body,
                                                                     std::optional<FrameInfo> frame,
                                                                     ContentWorld world) {
  auto answer = slot<Reply>();
  ScriptMessage message{name, body, std::move(frame), view_};
  view_->configuration().userContentController->post(
      world, message, [answer](std::optional<nlohmann::json> value, std::optional<std::string> error) {
        *answer = Reply{std::move(value), std::move(error)};
      });
  return answer;
}

SecurityOrigin WebViewDriver::securityOriginOf(const Url& url) {
  Url shown = url.normalized();
  if (!shown.scheme || !shown.host || shown.host->empty()) return SecurityOrigin{shown.scheme.value_or(""), "", 0};
  return SecurityOrigin{*shown.scheme, *shown.hostForAddress(), shown.port.value_or(0)};
}

FrameInfo WebViewDriver::frame(bool mainFrame) const {
  // With no page shown the frame has no origin at all, which differs from the opaque origin of a
  // page whose address has no host.
  if (!view_->url()) return FrameInfo{mainFrame, std::nullopt};
  return FrameInfo{mainFrame, securityOriginOf(*view_->url())};
}

std::shared_ptr<WebView> WebViewDriver::openWindow(const std::string& url, WindowFeatures features, FrameInfo source,
                                                   bool byPerson) {
  NavigationAction action;
  action.request.url = Url::parse(url);
  if (action.request.url) action.request.url = action.request.url->normalized();
  action.sourceFrame = source;
  action.navigationType = NavigationType::other;
  action.isUserInitiated = byPerson;
  auto delegate = view_->uiDelegate();
  if (!delegate) return nullptr;
  // The delegate is asked while targetFrame is still empty, because the new window does not exist
  // yet. A null view means that it declined, and nothing is loaded.
  auto opened = delegate->createWebView(*view_, view_->configuration(), action, features);
  if (!opened) return nullptr;
  // The same action now runs in the new view, aimed at its main frame. That view needs a headless
  // engine of its own, or headlessEngineOf throws.
  action.targetFrame = FrameInfo{true, std::nullopt};
  headlessEngineOf(*opened).navigate(action);
  return opened;
}

void WebViewDriver::closeWindow() {
  if (auto delegate = view_->uiDelegate()) delegate->webViewDidClose(*view_);
}

WebViewDriver::Slot<bool> WebViewDriver::alert(const std::string& message, FrameInfo frame) {
  auto answer = slot<bool>();
  auto delegate = view_->uiDelegate();
  // Without a delegate nobody can dismiss the alert, so it counts as dismissed at once and the
  // slot never stays empty.
  if (!delegate) {
    *answer = true;
    return answer;
  }
  delegate->runJavaScriptAlertPanel(*view_, message, frame, [answer] { *answer = true; });
  return answer;
}

WebViewDriver::Slot<bool> WebViewDriver::confirm(const std::string& message, FrameInfo frame) {
  auto answer = slot<bool>();
  auto delegate = view_->uiDelegate();
  // With nobody to ask, the answer is the same as a press on Cancel.
  if (!delegate) {
    *answer = false;
    return answer;
  }
  delegate->runJavaScriptConfirmPanel(*view_, message, frame, [answer](bool ok) { *answer = ok; });
  return answer;
}

WebViewDriver::Slot<std::optional<std::string>> WebViewDriver::prompt(const std::string& prompt,
                                                                      std::optional<std::string> defaultText,
                                                                      FrameInfo frame) {
  auto answer = slot<std::optional<std::string>>();
  auto delegate = view_->uiDelegate();
  // The outer optional tells whether the prompt was answered, the inner one whether it gave text.
  // A cancel therefore leaves a filled slot around an empty value. Assigning the typed empty
  // optional does this, while a plain std::nullopt would empty the slot and look like no answer
  // yet.
  if (!delegate) {
    *answer = std::optional<std::string>();
    return answer;
  }
  delegate->runJavaScriptTextInputPanel(*view_, prompt, defaultText, frame,
                                        [answer](std::optional<std::string> text) { *answer = std::move(text); });
  return answer;
}

WebViewDriver::Slot<std::optional<std::vector<std::filesystem::path>>> WebViewDriver::runOpenPanel(
    OpenPanelParameters parameters, FrameInfo frame) {
  auto answer = slot<std::optional<std::vector<std::filesystem::path>>>();
  auto delegate = view_->uiDelegate();
  // Nested as in prompt: without a delegate the slot is filled with an empty file list optional,
  // which reads as a cancelled panel.
  if (!delegate) {
    *answer = std::optional<std::vector<std::filesystem::path>>();
    return answer;
  }
  delegate->runOpenPanel(*view_, parameters, frame, [answer](std::optional<std::vector<std::filesystem::path>> files) {
    *answer = std::move(files);
  });
  return answer;
}

WebViewDriver::Slot<PermissionDecision> WebViewDriver::requestMediaCapture(const SecurityOrigin& origin,
                                                                           FrameInfo frame, MediaCaptureType type) {
  auto answer = slot<PermissionDecision>();
  auto delegate = view_->uiDelegate();
  // Without a delegate the decision is neither a grant nor a denial.
  if (!delegate) {
    *answer = PermissionDecision::prompt;
    return answer;
  }
  delegate->requestMediaCapturePermission(*view_, origin, frame, type,
                                          [answer](PermissionDecision decision) { *answer = decision; });
  return answer;
}

std::shared_ptr<Download> WebViewDriver::lastDownload() const {
  // Calling back() on an empty vector is undefined, so the empty case is answered with null first.
  return downloads().empty() ? nullptr : downloads().back();
}

}  // namespace vesk
