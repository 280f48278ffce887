/*
 * Makes sure a live session cookie is in the web view's store before a page of the server is
 * opened. Opening checks the cookies first; a missing or forced session goes through trade and
 * then replaceSession, and the result comes back through the done callback. A failed trade either
 * signs the window out or shows the offline page, whose timer opens the server again and so
 * repeats the path. Navigation verdicts can also ask for a new trade, under a limit that stops a
 * server which keeps refusing sessions from causing an endless loop.
 */
#include "web/web_session.hpp"

#include <algorithm>
#include <exception>

#include "base/errors.hpp"
#include "core/session_cookie.hpp"
#include "foundation/server_api.hpp"
#include "platform/appkit/workspace.hpp"
#include "web/session_rules.hpp"

namespace vesk {
namespace {

constexpr const char* KEEPS_ASKING =
    "Vesk keeps asking this app to sign in. Quit and open it again, or sign out and in.";
constexpr const char* SIGN_IN_REMOVED = "This Mac's sign-in was removed. Sign in again.";
constexpr const char* NO_SESSION = "the server's answer had no session";
constexpr auto TRADE_WINDOW = std::chrono::seconds(60);
constexpr std::size_t TRADES_ALLOWED = 3;
constexpr double RETRY_AFTER = 10;

// The server's host as the engine writes cookie domains: lower-cased, an IPv6
// host without brackets; empty when the server has none.
std::string hostOf(const std::string& server) {
  auto url = Url::parse(server);
  return url && url->host ? bareHost(*url->host) : "";
}

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    return error.description();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace

WebSession::WebSession(Core core, std::string server, std::shared_ptr<PageView> web, Now now, SignedOut signedOut)
    : core_(std::move(core)),
      server_(std::move(server)),
      web_(std::move(web)),
      now_(now ? std::move(now) : Now([] { return Clock::now(); })),
      signedOut_(std::move(signedOut)) {}

// The cookies are read even when a trade is forced, because replaceSession needs the list to find
// the old ones. If the session is gone before the store answers, done is not called.
void WebSession::ensureSession(bool force, std::function<void(bool)> done) {
  std::string host = hostOf(server_);
  web_->configuration().websiteDataStore->httpCookieStore().getAllCookies(
      [weak = weak_from_this(), host, force, done = std::move(done)](std::vector<HTTPCookie> cookies) {
        auto self = weak.lock();
        if (!self) return;
        auto moment = self->now_();
        bool live = std::any_of(cookies.begin(), cookies.end(),
                                [&](const HTTPCookie& cookie) { return isLiveSessionCookie(cookie, host, moment); });
        if (live && !force) {
          done(true);
          return;
        }
        self->trade(cookies, done);
      });
}

// Trades the device token for a fresh session cookie, off the main queue. The
// token goes only to the account's own server: a window left over from another
// server finds no account of its own and signs out without a request.
void WebSession::trade(const std::vector<HTTPCookie>& cookies, std::function<void(bool)> done) {
  auto account = core_.account();
  // Both origins must be readable: without the middle test, two empty results would compare equal
  // and count as a match.
  bool ownAccount = account && originOf(account->server) && originOf(account->server) == originOf(server_);
  auto token = ownAccount ? account->token() : std::nullopt;
  if (!token) {
    signedOut_(std::nullopt);
    done(false);
    return;
  }
  // The work gets its own copies of the server and token, so it touches no member of the session
  // while off the main queue. The cookie list travels with the completion, for the deletion that
  // follows.
  jobs_.post(
      weak_from_this(),
      [server = server_, token = *token](std::stop_token stop) { return ServerAPI(server).trade(token, stop); },
      [weak = weak_from_this(), cookies, done = std::move(done)](Outcome<Traded> traded) {
        auto self = weak.lock();
        if (!self) return;
        if (!traded.ok()) {
          // With 401 the server no longer accepts the token, so a retry would not help and the
          // window signs out. Other failures, such as a lost network, may pass and get the offline
          // page with its retry.
          if (serverStatus(traded.error()) == 401) {
            self->signedOut_(std::string(SIGN_IN_REMOVED));
          } else {
            self->showOffline(describe(traded.error()));
          }
          done(false);
          return;
        }
        auto cookie = sessionCookie(traded.value().cookie, self->server_);
        if (!cookie) {
          self->signedOut_(std::string(NO_SESSION));
          done(false);
          return;
        }
        self->replaceSession(cookies, *cookie, done);
      });
}

// Deletes the old session cookies of the host one after the other, then sets the new one.
void WebSession::replaceSession(const std::vector<HTTPCookie>& cookies, const HTTPCookie& fresh,
                                std::function<void(bool)> done) {
  std::string host = hostOf(server_);
  auto stale = std::make_shared<std::vector<HTTPCookie>>();
  for (const auto& cookie : cookies) {
    if (isSessionCookieFor(cookie, host)) stale->push_back(cookie);
  }
  // The chain holds the session strongly, so a replacement that has begun runs to its end even if
  // the window closes after the first deletion.
  auto self = shared_from_this();
  auto next = std::make_shared<std::function<void(std::size_t)>>();
  *next = [self, stale, fresh, done, weakNext = std::weak_ptr(next)](std::size_t index) {
    auto& store = self->web_->configuration().websiteDataStore->httpCookieStore();
    if (index < stale->size()) {
      // The function knows itself weakly, as a strong copy inside it would never be freed; the
      // pending completion takes the strong one. With two stale cookies it deletes 0, then 1, and
      // at index 2 goes on to set the fresh one.
      auto again = weakNext.lock();
      store.deleteCookie((*stale)[index], [again, index] {
        if (again) (*again)(index + 1);
      });
      return;
    }
    // Success is reported once the store has the cookie, so a load started from done can send it.
    store.setCookie(fresh, [done] { done(true); });
  };
  // Past this call the chain lives only in the pending completion.
  (*next)(0);
}

// done also runs when no page was loaded: by then a failed session has signed out or shown the
// offline page.
void WebSession::open(const std::optional<std::string>& route, std::function<void()> done) {
  ensureSession(false, [weak = weak_from_this(), route, done = std::move(done)](bool ready) {
    auto self = weak.lock();
    if (!self) return;
    if (ready) {
      if (auto address = pageAddress(self->server_, route)) {
        self->web_->load(URLRequest{*address, RequestCachePolicy::useProtocolCachePolicy, 60});
      }
    }
    if (done) done();
  });
}

// Only trades that run are counted: a refused call leaves `trades` as it is, so
// the offline page's retries cannot keep the limit shut.
void WebSession::tradeAgain() {
  auto moment = now_();
  // With trades at 0, 20 and 40 seconds, a call at 50 is refused and one at 60 runs, since an
  // entry exactly a minute old is dropped.
  std::erase_if(trades_, [&](Clock::time_point at) { return !(moment - at < TRADE_WINDOW); });
  if (trades_.size() >= TRADES_ALLOWED) {
    showOffline(KEEPS_ASKING);
    return;
  }
  trades_.push_back(moment);
  // Posted, so the navigation callback that asked for it returns first. The trade is forced
  // because the store may still hold a cookie that looks live but that the server refuses.
  mainQueue().post([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->ensureSession(true, [weak](bool ready) {
      auto self = weak.lock();
      if (self && ready) self->open(std::nullopt);
    });
  });
}

void WebSession::showOffline(const std::string& message) {
  web_->dragsItself = true;
  web_->loadHTMLString(offlinePage(message), std::nullopt);
  // One retry is pending at a time: showing the page again restarts the wait.
  if (retry_) mainQueue().cancel(*retry_);
  retry_ = mainQueue().postAfter(MainQueue::Duration(RETRY_AFTER), [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->open(std::nullopt);
  });
}

void WebSession::decidePolicyFor(const NavigationAction& action,
                                 std::function<void(NavigationActionPolicy)> decisionHandler) {
  ActionVerdict verdict = decideAction(server_, action);
  // The engine gets its answer before the follow-up, which may sign out or start a new trade.
  decisionHandler(verdict.policy);
  switch (verdict.followUp) {
    // decideAction must give openOutside only for an action with a URL, which is read here without
    // a test.
    case FollowUp::openOutside: appkit::Workspace::shared().open(*action.request.url); break;
    case FollowUp::signOut: signedOut_(std::nullopt); break;
    case FollowUp::tradeAgain: tradeAgain(); break;
    case FollowUp::none: break;
  }
}

void WebSession::decidePolicyFor(const NavigationResponse& response,
                                 std::function<void(NavigationResponsePolicy)> decisionHandler) {
  ResponseVerdict verdict = decideResponse(server_, response);
  decisionHandler(verdict.policy);
  if (verdict.followUp == FollowUp::tradeAgain) tradeAgain();
}

void WebSession::didFailProvisionalNavigation(const NavigationError& error) {
  // Neither case means the server is out of reach: a load is cancelled when it is stopped or a
  // newer one replaces it, and interrupted when a policy decision ends it or turns it into a
  // download. The offline page would then replace a page that still works.
  bool cancelled = error.domain == NavigationError::urlErrorDomain && error.code == NavigationError::cancelled;
  bool interrupted = error.domain == NavigationError::webKitErrorDomain &&
                     error.code == NavigationError::frameLoadInterruptedByPolicyChange;
  if (cancelled || interrupted) return;
  showOffline(unreachableMessage(server_, error));
}

void WebSession::didCommit() { web_->dragsItself = !(web_->url() && urlOnServer(server_, *web_->url())); }

}  // namespace vesk
