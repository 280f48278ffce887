#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/appkit/window.hpp"
#include "platform/web/download.hpp"
#include "platform/web/web_engine.hpp"
#include "platform/web/web_view.hpp"

namespace vesk::live {

// One WebView's page on the engine: a WebKitWebView of its data store's web
// context, with a content manager of its own that mirrors the view's shared
// content controller, and a window on screen that follows the view's window.
class LiveWebEngine : public WebEngine {
 public:
  explicit LiveWebEngine(WebView& view);
  ~LiveWebEngine() override;

  void load(const URLRequest& request) override;
  void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) override;
  void reload() override;
  void goBack() override;
  void goForward() override;
  bool canGoBack() const override;
  bool canGoForward() const override;
  bool isLoading() const override { return provisional_; }
  void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
  void setPageZoom(double zoom) override;
  void windowChanged() override;

  WebKitWebView* widget() const { return web_; }
  static LiveWebEngine* of(WebKitWebView* web);

  // The engine's signals.
  bool decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void loadChanged(WebKitLoadEvent event);
  void loadFailed(WebKitLoadEvent event, const GError* error);
  void processTerminated();
  void titleChanged();
  void uriChanged();
  void captureChanged();
  GtkWidget* create(WebKitNavigationAction* action);
  void readyToShow();
  void closeRequested();
  bool scriptDialog(WebKitScriptDialog* dialog);
  bool fileChooser(WebKitFileChooserRequest* request);
  bool permission(WebKitPermissionRequest* request);
  bool messageReceived(WebKitUserMessage* message);
  void downloadStarted(WebKitDownload* download);

 private:
  struct PendingDownload {
    std::optional<NavigationAction> action;
    std::optional<NavigationResponse> response;
  };
  struct RunningDownload {
    std::shared_ptr<Download> download;
    URLResponse response;
    bool failed = false;
  };

  void syncContent();
  void connectSignals();
  void applySettings();
  NavigationAction actionOf(WebKitNavigationAction* action, bool mainFrame) const;
  FrameInfo mainFrameInfo() const;
  void decideAction(WebKitPolicyDecision* decision, const NavigationAction& action);
  void decideResponse(WebKitPolicyDecision* decision, const NavigationResponse& response,
                      const std::optional<NavigationAction>& asMain);
  void showWindow();
  void hideWindow();
  void detachWindow();
  void followTitle();

  WebView& view_;
  WebKitWebView* web_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::size_t scriptsInstalled_ = static_cast<std::size_t>(-1);
  bool provisional_ = false;
  bool committed_ = false;
  std::optional<Url> committedURL_;
  // The address the application itself asked to load: its action is the main
  // frame's.
  std::optional<std::string> ownLoad_;
  // The addresses of loads the person started whose frame is not known yet:
  // when one turns out the main frame's, it may go to the browser.
  std::set<std::string> startedByPerson_;
  std::optional<PendingDownload> pendingDownload_;
  std::map<WebKitDownload*, RunningDownload> downloads_;
  GtkWidget* window_ = nullptr;
  std::weak_ptr<appkit::Window> shownIn_;
  bool heldByLiveWindow_ = false;
  std::vector<appkit::Window::ObserverToken> observers_;
  // Decision handlers outlive this engine when a delegate keeps them; they act
  // only while it is alive.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace vesk::live
