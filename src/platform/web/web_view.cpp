/*
 * Backs a web view with an engine chosen once at construction: live if the live module supplies
 * one, headless otherwise. The application's loads, reloads and scripts are recorded in the view
 * before they are forwarded to the engine. Reports come back through WebEngineHost, which writes
 * the view's private state and sets off title observers and the navigation delegate. The
 * UIDelegate defaults that take a completion call it at once, so the caller is not left waiting
 * when the application overrides nothing.
 */
#include "platform/web/web_view.hpp"

#include <algorithm>
#include <array>

#include "base/live_module.hpp"
#include "platform/headless/headless_web_engine.hpp"

namespace vesk {

UIDelegate::~UIDelegate() = default;

std::shared_ptr<WebView> UIDelegate::createWebView(WebView&, const WebViewConfiguration&, const NavigationAction&,
                                                   const WindowFeatures&) {
  return nullptr;
}

void UIDelegate::webViewDidClose(WebView&) {}

void UIDelegate::requestMediaCapturePermission(WebView&, const SecurityOrigin&, const FrameInfo&, MediaCaptureType,
                                               std::function<void(PermissionDecision)> decisionHandler) {
  decisionHandler(PermissionDecision::prompt);
}

void UIDelegate::runOpenPanel(WebView&, const OpenPanelParameters&, const FrameInfo&,
                              std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) {
  completion(std::nullopt);
}

void UIDelegate::runJavaScriptAlertPanel(WebView&, const std::string&, const FrameInfo&,
                                         std::function<void()> completion) {
  completion();
}

void UIDelegate::runJavaScriptConfirmPanel(WebView&, const std::string&, const FrameInfo&,
                                           std::function<void(bool)> completion) {
  // False here, and no text in the prompt below, is what the page would get from a dismissed
  // dialog.
  completion(false);
}

void UIDelegate::runJavaScriptTextInputPanel(WebView&, const std::string&, const std::optional<std::string>&,
                                             const FrameInfo&,
                                             std::function<void(std::optional<std::string>)> completion) {
  completion(std::nullopt);
}

std::shared_ptr<WebView> WebView::make(appkit::Rect frame, WebViewConfiguration configuration) {
  return std::make_shared<WebView>(frame, std::move(configuration));
}

WebView::WebView(appkit::Rect frame, WebViewConfiguration configuration)
    : appkit::View(frame), configuration_(std::move(configuration)) {
  auto make = VESK_LIVE_WEB_ENTRY(vesk_live_make_web_engine);
  // The entry may be missing or may return null. In both cases engine_ is still empty below and
  // the headless engine fills it, which is why the other methods use engine_ without a null check.
  // The engine receives the view during construction, before a shared_ptr owns it, so it cannot
  // call shared_from_this() on it yet.
  if (make) engine_.reset(make(this));
  live_ = engine_ != nullptr;
  if (!live_) engine_ = std::make_unique<HeadlessWebEngine>(*this);
}

// engine_ is the last member declared, so it is destroyed first, while the view's other members
// still exist.
WebView::~WebView() = default;

WebEngine::~WebEngine() = default;
DataStoreEngine::~DataStoreEngine() = default;

void WebEngineHost::didCommit(WebView& view, const Url& url) {
  // The address is set before the title is cleared, so title observers and then the delegate
  // already see the new one. Observers run only if there was a title to clear.
  view.url_ = url;
  view.setTitle(std::nullopt);
  if (auto delegate = view.navigationDelegate()) delegate->didCommit(view);
}

void WebEngineHost::didChangeURL(WebView& view, const Url& url) { view.url_ = url; }

void WebEngineHost::setTitle(WebView& view, std::optional<std::string> title) { view.setTitle(std::move(title)); }

void WebEngineHost::setCaptureState(WebView& view, MediaCaptureState microphone, MediaCaptureState camera) {
  view.microphone_ = microphone;
  view.camera_ = camera;
}

WebEngine* WebEngineHost::engineOf(WebView& view) { return view.engine_.get(); }

void WebView::setFrame(appkit::Rect frame) {
  appkit::View::setFrame(frame);
  // Comes after the base call, so an engine that reads the view's frame here finds the new one.
  engine_->windowChanged();
}

void WebView::setPageZoom(double zoom) {
  pageZoom_ = zoom;
  engine_->setPageZoom(zoom);
}

bool WebView::canGoBack() const { return engine_->canGoBack(); }

bool WebView::canGoForward() const { return engine_->canGoForward(); }

bool WebView::isLoading() const { return engine_->isLoading(); }

std::unique_ptr<KeyValueObservation> WebView::observeTitle(
    std::function<void(const std::optional<std::string>&)> changed) {
  std::uint64_t token = nextObserver_++;
  titleObservers_[token] = std::move(changed);
  // The view is held weakly, so an observation may outlive it and then ends without effect. This
  // relies on a shared_ptr owning the view, as make() arranges.
  return std::make_unique<KeyValueObservation>([view = weak_from_this(), token] {
    if (auto alive = view.lock()) alive->titleObservers_.erase(token);
  });
}

void WebView::setTitle(std::optional<std::string> title) {
  if (title == title_) return;
  title_ = std::move(title);
  // Iterates over a copy because a callback may add or end observations, which would change the
  // map during the loop. An observer ended by an earlier callback still gets this change, and one
  // added meanwhile waits for the next.
  auto observers = titleObservers_;
  for (const auto& [token, changed] : observers) changed(title_);
}

void WebView::load(const URLRequest& request) {
  loads_.push_back(request);
  engine_->load(request);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) {
  html_.push_back(html);
  engine_->loadHTMLString(html, baseURL);
}

void WebView::reload() {
  ++reloads_;
  engine_->reload();
}

void WebView::goBack() { engine_->goBack(); }

void WebView::goForward() { engine_->goForward(); }

void WebView::evaluateJavaScript(
    const std::string& script,
    std::function<void(std::optional<nlohmann::json>, std::optional<std::string>)> completion) {
  // Kept for whoever plays the page.
  scripts_.push_back(script);
  engine_->evaluateJavaScript(script, std::move(completion));
}

bool WebView::canShowMIMEType(const std::string& mimeType) {
  static const std::array<const char*, 12> shown = {"text/html",       "text/plain",
                                                    "text/css",        "text/javascript",
                                                    "text/xml",        "application/json",
                                                    "application/xml", "application/xhtml+xml",
                                                    "application/pdf", "application/javascript",
                                                    "image/svg+xml",   "multipart/x-mixed-replace"};
  // Parameters are cut off and case is folded before matching: "Text/HTML; charset=utf-8" becomes
  // "text/html" and is found in the list. Without a semicolon find() gives npos and the whole
  // string is kept. "image/png" passes by its prefix below, while "application/zip" matches
  // nothing and gives false.
  std::string type = mimeType.substr(0, mimeType.find(';'));
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  if (std::find(shown.begin(), shown.end(), type) != shown.end()) return true;
  for (const char* prefix : {"image/", "video/", "audio/"}) {
    if (type.starts_with(prefix)) return true;
  }
  return false;
}

bool WebView::acceptsFirstMouse(const std::optional<MouseEvent>&) { return false; }

void WebView::mouseDown(const MouseEvent&) { ++pagePresses_; }

}  // namespace vesk
