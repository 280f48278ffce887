#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/main_queue.hpp"
#include "base/task_runner.hpp"
#include "core/core.hpp"
#include "platform/web/cookie_store.hpp"
#include "platform/web/navigation.hpp"
#include "web/page_view.hpp"

namespace vesk {

// The web window's session with its server: a live session cookie in the web
// view's store, traded for the device token when missing; the page's loads;
// the re-trade limit; the offline page with its retry; and the main web view's
// navigation rules. Owned by its window alone and held by shared_ptr: every
// closure it hands out refers to it weakly, so a window that closes ends its
// trade and nothing of it runs after. Main queue only.
class WebSession : public std::enable_shared_from_this<WebSession> {
 public:
  using Clock = std::chrono::system_clock;
  // The present moment.
  using Now = std::function<Clock::time_point()>;
  // A sign-out, with a message to show or none for a plain one.
  using SignedOut = std::function<void(const std::optional<std::string>&)>;

  // An empty `now` is the system clock.
  WebSession(Core core, std::string server, std::shared_ptr<PageView> web, Now now, SignedOut signedOut);

  // The completions run on the main queue.
  void ensureSession(bool force, std::function<void(bool)> done);
  void open(const std::optional<std::string>& route, std::function<void()> done = {});
  void tradeAgain();
  void showOffline(const std::string& message);

  // The main web view's navigation rules; the decision handler is called once.
  void decidePolicyFor(const NavigationAction& action, std::function<void(NavigationActionPolicy)> decisionHandler);
  void decidePolicyFor(const NavigationResponse& response,
                       std::function<void(NavigationResponsePolicy)> decisionHandler);
  void didFailProvisionalNavigation(const NavigationError& error);
  // The view moves the window itself unless the page committed is the server's.
  void didCommit();

  // The times of the re-trades of the last minute that ran.
  const std::vector<Clock::time_point>& trades() const { return trades_; }
  // The offline page's pending retry.
  const std::optional<MainQueue::TimerId>& retry() const { return retry_; }

 private:
  void trade(const std::vector<HTTPCookie>& cookies, std::function<void(bool)> done);
  void replaceSession(const std::vector<HTTPCookie>& cookies, const HTTPCookie& fresh, std::function<void(bool)> done);

  const Core core_;
  const std::string server_;
  const std::shared_ptr<PageView> web_;
  const Now now_;
  const SignedOut signedOut_;
  std::vector<Clock::time_point> trades_;
  std::optional<MainQueue::TimerId> retry_;
  OwnedJobs jobs_;
};

}  // namespace vesk
