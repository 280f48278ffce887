/*
 * Plays the part of a page engine by keeping only navigation state, and reports each step to the
 * view's navigation delegate. A load, reload or history step becomes an action that passes through
 * navigate to the delegate's policy; an allowed main-frame action becomes the provisional load.
 * That load then waits until respond brings an answer, whose own policy leads to commit or to
 * failProvisional. History changes in commit alone, so a cancelled or failed navigation leaves the
 * current entry where it was. Without a delegate, decisions are taken at once.
 */
#include "platform/headless/headless_web_engine.hpp"

#include "base/main_queue.hpp"
#include "platform/web/web_view.hpp"

namespace vesk {
namespace {

Url aboutBlank() { return *Url::parse("about:blank"); }

FrameInfo mainFrame() { return FrameInfo{true, std::nullopt}; }

// Wraps a decision handler so that a second call is counted and ignored.
template <typename Policy, typename Act>
std::function<void(Policy)> once(int& repeated, Act act) {
  // The flag lives on the heap because std::function may be copied: all copies then share one
  // decision. It is set before the act runs, so a second call made from inside the act is counted
  // too.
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

HeadlessWebEngine::HeadlessWebEngine(WebView& view) : view_(view) {}

HeadlessWebEngine* HeadlessWebEngine::of(WebView& view) {
  return dynamic_cast<HeadlessWebEngine*>(WebEngineHost::engineOf(view));
}

NavigationAction HeadlessWebEngine::mainFrameAction(const Url& url, NavigationType type) const {
  NavigationAction action;
  action.request.url = url;
  action.targetFrame = mainFrame();
  action.sourceFrame = mainFrame();
  action.navigationType = type;
  // The application's own loads, reloads and steps in history.
  action.isUserInitiated = true;
  return action;
}

void HeadlessWebEngine::load(const URLRequest& request) {
  NavigationAction action;
  action.request = request;
  action.targetFrame = mainFrame();
  action.sourceFrame = mainFrame();
  action.isUserInitiated = true;
  navigate(action, false);
}

void HeadlessWebEngine::loadHTMLString(const std::string&, const std::optional<Url>& baseURL) {
  navigate(mainFrameAction(baseURL.value_or(aboutBlank()), NavigationType::other), true);
}

void HeadlessWebEngine::reload() {
  if (!view_.url()) return;
  // Passing the current index makes commit overwrite this entry; without it the reload would be
  // appended and the forward entries dropped.
  navigate(mainFrameAction(*view_.url(), NavigationType::reload), false, current_);
}

void HeadlessWebEngine::goBack() {
  if (!canGoBack()) return;
  // Only the target index travels with the load; current_ itself moves at commit. At entry 2,
  // going back asks for entry 1, and a cancel leaves current_ at 2.
  navigate(mainFrameAction(history_[current_ - 1], NavigationType::backForward), false, current_ - 1);
}

void HeadlessWebEngine::goForward() {
  if (!canGoForward()) return;
  navigate(mainFrameAction(history_[current_ + 1], NavigationType::backForward), false, current_ + 1);
}

// No page runs, so a script's result is the page's "undefined".
void HeadlessWebEngine::evaluateJavaScript(const std::string&, ScriptCompletion completion) {
  if (!completion) return;
  // Posted rather than called here, so the caller never sees its completion run before
  // evaluateJavaScript returns.
  mainQueue().post([completion = std::move(completion)] { completion(std::nullopt, std::nullopt); });
}

std::optional<Url> HeadlessWebEngine::provisionalURL() const {
  if (!provisional_) return std::nullopt;
  return provisional_->action.request.url;
}

// The handlers hold the view, and with it its engine, for as long as a
// delegate keeps them.
void HeadlessWebEngine::navigate(const NavigationAction& asked, bool local, std::optional<std::size_t> historyIndex) {
  auto self = view_.shared_from_this();
  // The engine hands on every address in its own form.
  NavigationAction action = asked;
  if (action.request.url) action.request.url = action.request.url->normalized();
  // Captured by value below, because the delegate may decide long after the caller's action is
  // gone.
  Provisional next{action, local, historyIndex};
  auto handler = once<NavigationActionPolicy>(
      repeatedDecisions_, [self, next](NavigationActionPolicy policy) { of(*self)->actOn(next, policy); });
  if (auto delegate = view_.navigationDelegate()) {
    delegate->decidePolicyFor(view_, action, handler);
    return;
  }
  handler(NavigationActionPolicy::allow);
}

void HeadlessWebEngine::actOn(const Provisional& next, NavigationActionPolicy policy) {
  const NavigationAction& action = next.action;
  // Recorded before any branch, so cancelled actions are listed too. Cancel and download both
  // return without touching a provisional load already under way.
  actionDecisions_.push_back(policy);
  if (policy == NavigationActionPolicy::cancel) return;
  if (policy == NavigationActionPolicy::download) {
    auto download = std::make_shared<Download>(action.request);
    downloads_.push_back(download);
    if (auto delegate = view_.navigationDelegate()) delegate->navigationActionDidBecome(view_, action, download);
    return;
  }
  // An action without a target frame counts as a main-frame load. Subframe loads are only noted
  // and never become provisional.
  bool mainFrameTarget = !action.targetFrame || action.targetFrame->isMainFrame;
  if (!mainFrameTarget) {
    if (action.request.url) subframeLoads_.push_back(*action.request.url);
    return;
  }
  // The old load must fail before the new one is stored, since failProvisional clears
  // provisional_.
  if (provisional_) failProvisional(NavigationError::url(NavigationError::cancelled));
  provisional_ = next;
}

void HeadlessWebEngine::respond(const URLResponse& response) {
  if (!provisional_) return;
  auto self = view_.shared_from_this();
  NavigationResponse answer{response, true, WebView::canShowMIMEType(response.mimeType)};
  if (answer.response.url) answer.response.url = answer.response.url->normalized();
  auto handler = once<NavigationResponsePolicy>(
      repeatedDecisions_, [self, answer](NavigationResponsePolicy policy) { of(*self)->actOn(answer, policy); });
  if (auto delegate = view_.navigationDelegate()) {
    delegate->decidePolicyFor(view_, answer, handler);
    return;
  }
  handler(answer.canShowMIMEType ? NavigationResponsePolicy::allow : NavigationResponsePolicy::cancel);
}

void HeadlessWebEngine::actOn(const NavigationResponse& response, NavigationResponsePolicy policy) {
  responseDecisions_.push_back(policy);
  // The load may have ended while the delegate held the handler; the decision is then recorded but
  // has no effect.
  if (!provisional_) return;
  if (policy == NavigationResponsePolicy::allow) {
    // The answer's address wins over the requested one, as they differ after a redirect;
    // about:blank stands in when neither has an address.
    Url at = response.response.url ? *response.response.url : provisional_->action.request.url.value_or(aboutBlank());
    commit(at);
    return;
  }
  if (policy == NavigationResponsePolicy::download) {
    auto download = std::make_shared<Download>(provisional_->action.request);
    downloads_.push_back(download);
    // The delegate receives the download first and the failure of the provisional load after it.
    if (auto delegate = view_.navigationDelegate()) delegate->navigationResponseDidBecome(view_, response, download);
  }
  failProvisional(NavigationError::policyChange());
}

void HeadlessWebEngine::commit(const Url& url) {
  // Copied out before the reset, so that isLoading() is already false when the view hears of the
  // commit.
  Provisional done = *provisional_;
  provisional_.reset();
  if (done.historyIndex) {
    current_ = *done.historyIndex;
    if (current_ < history_.size()) history_[current_] = url;
  } else {
    // A new load drops the forward entries. With A, B, C and current_ at 0, committing D leaves A,
    // D and current_ at 1.
    if (!history_.empty()) history_.resize(current_ + 1);
    history_.push_back(url);
    current_ = history_.size() - 1;
  }
  WebEngineHost::didCommit(view_, url);
}

void HeadlessWebEngine::failProvisional(const NavigationError& error) {
  if (!provisional_) return;
  // Cleared before the delegate is told, so a delegate that asks finds no load in progress.
  provisional_.reset();
  if (auto delegate = view_.navigationDelegate()) delegate->didFailProvisionalNavigation(view_, error);
}

}  // namespace vesk
