#include "platform/web/web_view.hpp"

#include <algorithm>
#include <array>

#include "base/live_module.hpp"
#include "base/main_queue.hpp"

namespace vesk {
namespace {

Url aboutBlank() { return *Url::parse("about:blank"); }

FrameInfo mainFrame() { return FrameInfo{true, std::nullopt}; }

// Wraps a decision handler so that a second call is counted and ignored.
template <typename Policy, typename Act>
std::function<void(Policy)> once(int& repeated, Act act) {
  auto decided = std::make_shared<bool>(false);
  return [decided, &repeated, act = std::move(act)](Policy policy) {
    if (*decided) {
      ++repeated;
      return;
    }
    *decided = true;
    act(policy);
  };
}

}  // namespace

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
  if (!live::available()) return;
  if (auto make = reinterpret_cast<MakeWebEngine>(live::symbol(MAKE_WEB_ENGINE))) engine_.reset(make(this));
}

WebView::~WebView() = default;

WebEngine::~WebEngine() = default;
DataStoreEngine::~DataStoreEngine() = default;

void WebEngineHost::didCommit(WebView& view, const Url& url) {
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
  if (engine_) engine_->windowChanged();
}

void WebView::setPageZoom(double zoom) {
  pageZoom_ = zoom;
  if (engine_) engine_->setPageZoom(zoom);
}

bool WebView::canGoBack() const { return engine_ ? engine_->canGoBack() : current_ > 0; }

bool WebView::canGoForward() const { return engine_ ? engine_->canGoForward() : current_ + 1 < history_.size(); }

bool WebView::isLoading() const { return engine_ ? engine_->isLoading() : provisional_.has_value(); }

std::unique_ptr<KeyValueObservation> WebView::observeTitle(
    std::function<void(const std::optional<std::string>&)> changed) {
  std::uint64_t token = nextObserver_++;
  titleObservers_[token] = std::move(changed);
  return std::make_unique<KeyValueObservation>([view = weak_from_this(), token] {
    if (auto alive = view.lock()) alive->titleObservers_.erase(token);
  });
}

void WebView::setTitle(std::optional<std::string> title) {
  if (title == title_) return;
  title_ = std::move(title);
  auto observers = titleObservers_;
  for (const auto& [token, changed] : observers) changed(title_);
}

NavigationAction WebView::mainFrameAction(const Url& url, NavigationType type) const {
  NavigationAction action;
  action.request.url = url;
  action.targetFrame = mainFrame();
  action.sourceFrame = mainFrame();
  action.navigationType = type;
  return action;
}

void WebView::load(const URLRequest& request) {
  loads_.push_back(request);
  if (engine_) {
    engine_->load(request);
    return;
  }
  NavigationAction action;
  action.request = request;
  action.targetFrame = mainFrame();
  action.sourceFrame = mainFrame();
  navigate(action, false);
}

void WebView::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) {
  html_.push_back(html);
  if (engine_) {
    engine_->loadHTMLString(html, baseURL);
    return;
  }
  navigate(mainFrameAction(baseURL.value_or(aboutBlank()), NavigationType::other), true);
}

void WebView::reload() {
  ++reloads_;
  if (engine_) {
    engine_->reload();
    return;
  }
  if (!url_) return;
  navigate(mainFrameAction(*url_, NavigationType::reload), false, current_);
}

void WebView::goBack() {
  if (engine_) {
    engine_->goBack();
    return;
  }
  if (!canGoBack()) return;
  navigate(mainFrameAction(history_[current_ - 1], NavigationType::backForward), false, current_ - 1);
}

void WebView::goForward() {
  if (engine_) {
    engine_->goForward();
    return;
  }
  if (!canGoForward()) return;
  navigate(mainFrameAction(history_[current_ + 1], NavigationType::backForward), false, current_ + 1);
}

void WebView::evaluateJavaScript(
    const std::string& script,
    std::function<void(std::optional<nlohmann::json>, std::optional<std::string>)> completion) {
  // Kept for whoever plays the page; without an engine no page runs, and the
  // result is the page's "undefined".
  scripts_.push_back(script);
  if (engine_) {
    engine_->evaluateJavaScript(script, std::move(completion));
    return;
  }
  if (!completion) return;
  mainQueue().post([completion = std::move(completion)] { completion(std::nullopt, std::nullopt); });
}

void WebView::navigate(const NavigationAction& asked, bool local, std::optional<std::size_t> historyIndex) {
  auto self = shared_from_this();
  // The engine hands on every address in its own form.
  NavigationAction action = asked;
  if (action.request.url) action.request.url = action.request.url->normalized();
  Provisional next{action, local, historyIndex};
  auto handler = once<NavigationActionPolicy>(repeatedDecisions_, [self, next](NavigationActionPolicy policy) {
    self->actOn(next, policy);
  });
  if (auto delegate = navigationDelegate()) {
    delegate->decidePolicyFor(*this, action, handler);
    return;
  }
  handler(NavigationActionPolicy::allow);
}

void WebView::actOn(const Provisional& next, NavigationActionPolicy policy) {
  const NavigationAction& action = next.action;
  actionDecisions_.push_back(policy);
  if (policy == NavigationActionPolicy::cancel) return;
  if (policy == NavigationActionPolicy::download) {
    auto download = std::make_shared<Download>(action.request);
    downloads_.push_back(download);
    if (auto delegate = navigationDelegate()) delegate->navigationActionDidBecome(*this, action, download);
    return;
  }
  bool mainFrameTarget = !action.targetFrame || action.targetFrame->isMainFrame;
  if (!mainFrameTarget) {
    if (action.request.url) subframeLoads_.push_back(*action.request.url);
    return;
  }
  if (provisional_) failProvisional(NavigationError::url(NavigationError::cancelled));
  provisional_ = next;
}

void WebView::respond(const URLResponse& response) {
  if (!provisional_) return;
  auto self = shared_from_this();
  NavigationResponse answer{response, true, canShowMIMEType(response.mimeType)};
  if (answer.response.url) answer.response.url = answer.response.url->normalized();
  auto handler = once<NavigationResponsePolicy>(repeatedDecisions_, [self, answer](NavigationResponsePolicy policy) {
    self->actOn(answer, policy);
  });
  if (auto delegate = navigationDelegate()) {
    delegate->decidePolicyFor(*this, answer, handler);
    return;
  }
  handler(answer.canShowMIMEType ? NavigationResponsePolicy::allow : NavigationResponsePolicy::cancel);
}

void WebView::actOn(const NavigationResponse& response, NavigationResponsePolicy policy) {
  responseDecisions_.push_back(policy);
  if (!provisional_) return;
  if (policy == NavigationResponsePolicy::allow) {
    Url at = response.response.url ? *response.response.url
                                   : provisional_->action.request.url.value_or(aboutBlank());
    commit(at);
    return;
  }
  if (policy == NavigationResponsePolicy::download) {
    auto download = std::make_shared<Download>(provisional_->action.request);
    downloads_.push_back(download);
    if (auto delegate = navigationDelegate()) delegate->navigationResponseDidBecome(*this, response, download);
  }
  failProvisional(NavigationError::policyChange());
}

void WebView::commit(const Url& url) {
  Provisional done = *provisional_;
  provisional_.reset();
  url_ = url;
  if (done.historyIndex) {
    current_ = *done.historyIndex;
    if (current_ < history_.size()) history_[current_] = url;
  } else {
    if (!history_.empty()) history_.resize(current_ + 1);
    history_.push_back(url);
    current_ = history_.size() - 1;
  }
  setTitle(std::nullopt);
  if (auto delegate = navigationDelegate()) delegate->didCommit(*this);
}

void WebView::failProvisional(const NavigationError& error) {
  if (!provisional_) return;
  provisional_.reset();
  if (auto delegate = navigationDelegate()) delegate->didFailProvisionalNavigation(*this, error);
}

bool WebView::canShowMIMEType(const std::string& mimeType) {
  static const std::array<const char*, 12> shown = {
      "text/html",       "text/plain",       "text/css",        "text/javascript",
      "text/xml",        "application/json", "application/xml", "application/xhtml+xml",
      "application/pdf", "application/javascript", "image/svg+xml", "multipart/x-mixed-replace"};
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
