#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/url.hpp"
#include "platform/web/download.hpp"
#include "platform/web/navigation.hpp"
#include "platform/web/web_engine.hpp"

namespace vesk {

// The page engine of a web view without a display: no page runs. It keeps the
// navigation state (history, the current entry, the provisional load) and
// follows the engine's order for a navigation: the action policy, then a
// provisional load that a server answer (the response policy, then commit) or a
// failure ends; a new main-frame load cancels the provisional one, which fails
// with the URL error "cancelled"; a response the policy cancels or turns into a
// download fails with "frame load interrupted". The page's side (answers,
// clicks, windows) is played by a WebViewDriver.
class HeadlessWebEngine : public WebEngine {
 public:
  explicit HeadlessWebEngine(WebView& view);

  // The headless engine behind a web view; none when a live engine backs it.
  static HeadlessWebEngine* of(WebView& view);

  void load(const URLRequest& request) override;
  void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) override;
  void reload() override;
  void goBack() override;
  void goForward() override;
  bool canGoBack() const override { return current_ > 0; }
  bool canGoForward() const override { return current_ + 1 < history_.size(); }
  bool isLoading() const override { return provisional_.has_value(); }
  void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
  // The web view keeps the zoom; no page shows it.
  void setPageZoom(double) override {}
  // No window on screen follows the view.
  void windowChanged() override {}

  // The page's and the network's side.
  std::optional<Url> provisionalURL() const;
  // Whether the provisional load shows HTML the application gave (no status).
  bool provisionalIsLocal() const { return provisional_ && provisional_->local; }
  // A navigation the page starts in this view.
  void navigate(const NavigationAction& action) { navigate(action, false); }
  void respond(const URLResponse& response);
  void failProvisional(const NavigationError& error);

  // What the engine did.
  const std::vector<std::shared_ptr<Download>>& downloads() const { return downloads_; }
  const std::vector<Url>& subframeLoads() const { return subframeLoads_; }
  const std::vector<NavigationActionPolicy>& actionDecisions() const { return actionDecisions_; }
  const std::vector<NavigationResponsePolicy>& responseDecisions() const { return responseDecisions_; }
  // Decision handlers called more than once (a fault of the delegate).
  int repeatedDecisions() const { return repeatedDecisions_; }

 private:
  struct Provisional {
    NavigationAction action;
    bool local = false;                       // HTML given by the application
    std::optional<std::size_t> historyIndex;  // a step back or forward
  };

  void navigate(const NavigationAction& action, bool local, std::optional<std::size_t> historyIndex = std::nullopt);
  void actOn(const Provisional& next, NavigationActionPolicy policy);
  void actOn(const NavigationResponse& response, NavigationResponsePolicy policy);
  void commit(const Url& url);
  NavigationAction mainFrameAction(const Url& url, NavigationType type) const;

  WebView& view_;
  std::optional<Provisional> provisional_;
  std::vector<Url> history_;
  std::size_t current_ = 0;
  std::vector<Url> subframeLoads_;
  std::vector<std::shared_ptr<Download>> downloads_;
  std::vector<NavigationActionPolicy> actionDecisions_;
  std::vector<NavigationResponsePolicy> responseDecisions_;
  int repeatedDecisions_ = 0;
};

}  // namespace vesk
