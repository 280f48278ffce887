#include "web/web_session.hpp"

#include <algorithm>
#include <exception>

#include "core/session_cookie.hpp"
#include "foundation/keychain.hpp"
#include "foundation/server_api.hpp"
#include "platform/appkit/workspace.hpp"
#include "base/errors.hpp"
#include "web/web_window.hpp"

namespace vesk {
namespace {

constexpr const char* KEEPS_ASKING =
    "Vesk keeps asking this app to sign in. Quit and open it again, or sign out and in.";
constexpr const char* SIGN_IN_REMOVED = "This Mac's sign-in was removed. Sign in again.";
constexpr const char* NO_SESSION = "the server's answer had no session";
constexpr auto TRADE_WINDOW = std::chrono::seconds(60);
constexpr std::size_t TRADES_ALLOWED = 3;
constexpr double RETRY_AFTER = 10;

bool oneOf(const std::string& text, std::initializer_list<const char*> choices) {
  return std::any_of(choices.begin(), choices.end(), [&](const char* choice) { return text == choice; });
}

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

bool urlOnServer(const std::string& server, const Url& url) {
  auto own = originOf(server);
  return own && own == url.origin();
}

bool isSessionCookieFor(const HTTPCookie& cookie, const std::string& host) {
  if (host.empty() || bareHost(cookie.domain) != bareHost(host)) return false;
  return oneOf(cookie.name, {SESSION_COOKIE_NAMES[0], SESSION_COOKIE_NAMES[1]});
}

bool isLiveSessionCookie(const HTTPCookie& cookie, const std::string& host, std::chrono::system_clock::time_point now) {
  if (!isSessionCookieFor(cookie, host)) return false;
  if (!cookie.expiresDate) return true;
  double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  return *cookie.expiresDate > seconds;
}

std::optional<Url> pageAddress(const std::string& server, const std::optional<std::string>& route) {
  std::string address = server + "/?app=mac";
  if (route && route->starts_with("#/")) address += *route;
  return Url::parse(address);
}

std::string htmlEscape(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string offlinePage(const std::string& message) {
  return "<!doctype html><meta charset=\"utf-8\"><meta name=\"color-scheme\" content=\"light dark\">\n"
         "<style>body{font:15px -apple-system,system-ui;display:grid;place-items:center;height:96vh;margin:0;"
         "color:#888}\n"
         "main{max-width:30em;text-align:center}b{display:block;font-size:17px;color:CanvasText;"
         "margin-bottom:.4em}</style>\n"
         "<main><b>Can't open Vesk right now</b>" +
         htmlEscape(message) + "<br><br>Trying again in a few seconds\u2026</main>";
}

std::string unreachableMessage(const std::string& server, const NavigationError& error) {
  return keychainAccount(server) + " can't be reached (" + error.localizedDescription + ")";
}

bool isLoginPath(const std::string& path) { return path == "/login" || path.starts_with("/login/"); }

ActionVerdict decideAction(const std::string& server, const NavigationAction& action) {
  using Policy = NavigationActionPolicy;
  if (!action.request.url) return {Policy::cancel};
  const Url& url = *action.request.url;
  if (action.shouldPerformDownload) return {Policy::download};
  std::string scheme = url.scheme.value_or("");
  if (oneOf(scheme, {"about", "blob", "data"})) return {Policy::allow};
  if (action.targetFrame && !action.targetFrame->isMainFrame) return {Policy::allow};
  if (!urlOnServer(server, url)) {
    bool outside = oneOf(scheme, {"http", "https", "mailto", "tel", "facetime", "maps"});
    return {Policy::cancel, outside ? FollowUp::openOutside : FollowUp::none};
  }
  if (isLoginPath(url.path)) {
    auto items = url.queryItems().value_or(std::vector<Url::QueryItem>{});
    bool signedOut = std::any_of(items.begin(), items.end(), [](const Url::QueryItem& item) {
      return item.name == "why" && item.value == std::optional<std::string>("signed-out");
    });
    return {Policy::cancel, signedOut ? FollowUp::signOut : FollowUp::tradeAgain};
  }
  return {Policy::allow};
}

ResponseVerdict decideResponse(const std::string& server, const NavigationResponse& navigation) {
  using Policy = NavigationResponsePolicy;
  const URLResponse& response = navigation.response;
  std::string disposition = response.isHTTP() ? response.header("Content-Disposition").value_or("") : "";
  std::transform(disposition.begin(), disposition.end(), disposition.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  bool attachment = disposition.starts_with("attachment");
  if (!navigation.canShowMIMEType || attachment) return {Policy::download};
  bool signedOutRoot = response.isHTTP() && navigation.isForMainFrame && response.statusCode == 401 && response.url &&
                       urlOnServer(server, *response.url) && response.url->path == "/";
  if (signedOutRoot) return {Policy::cancel, FollowUp::tradeAgain};
  return {Policy::allow};
}

bool WebWindow::sameServer(const Url& url) const { return urlOnServer(server, url); }

// The session's closures hold the window weakly: a window that closes ends its trade,
// and nothing of it runs after.
void WebWindow::ensureSession(bool force, std::function<void(bool)> done) {
  std::string host = hostOf(server);
  web->configuration().websiteDataStore->httpCookieStore().getAllCookies(
      [weak = weak_from_this(), host, force, done = std::move(done)](std::vector<HTTPCookie> cookies) {
        auto self = weak.lock();
        if (!self) return;
        auto moment = self->now();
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
void WebWindow::trade(const std::vector<HTTPCookie>& cookies, std::function<void(bool)> done) {
  auto account = core.account();
  bool ownAccount = account && originOf(account->server) && originOf(account->server) == originOf(server);
  auto token = ownAccount ? account->token() : std::nullopt;
  if (!token) {
    onSignedOut(std::nullopt);
    done(false);
    return;
  }
  trades_.post(
      weak_from_this(),
      [server = server, token = *token](std::stop_token stop) { return ServerAPI(server).trade(token, stop); },
      [weak = weak_from_this(), cookies, done = std::move(done)](Outcome<Traded> traded) {
        auto self = weak.lock();
        if (!self) return;
        if (!traded.ok()) {
          if (serverStatus(traded.error()) == 401) {
            self->onSignedOut(std::string(SIGN_IN_REMOVED));
          } else {
            self->showOffline(describe(traded.error()));
          }
          done(false);
          return;
        }
        auto cookie = sessionCookie(traded.value().cookie, self->server);
        if (!cookie) {
          self->onSignedOut(std::string(NO_SESSION));
          done(false);
          return;
        }
        self->replaceSession(cookies, *cookie, done);
      });
}

// Deletes the old session cookies of the host one after the other, then sets the new one.
void WebWindow::replaceSession(const std::vector<HTTPCookie>& cookies, const HTTPCookie& fresh,
                               std::function<void(bool)> done) {
  std::string host = hostOf(server);
  auto stale = std::make_shared<std::vector<HTTPCookie>>();
  for (const auto& cookie : cookies) {
    if (isSessionCookieFor(cookie, host)) stale->push_back(cookie);
  }
  auto self = shared_from_this();
  auto next = std::make_shared<std::function<void(std::size_t)>>();
  *next = [self, stale, fresh, done, weakNext = std::weak_ptr(next)](std::size_t index) {
    auto& store = self->web->configuration().websiteDataStore->httpCookieStore();
    if (index < stale->size()) {
      auto again = weakNext.lock();
      store.deleteCookie((*stale)[index], [again, index] {
        if (again) (*again)(index + 1);
      });
      return;
    }
    store.setCookie(fresh, [done] { done(true); });
  };
  // Past this call the chain lives only in the pending completion.
  (*next)(0);
}

void WebWindow::open(const std::optional<std::string>& route, std::function<void()> done) {
  ensureSession(false, [weak = weak_from_this(), route, done = std::move(done)](bool ready) {
    auto self = weak.lock();
    if (!self) return;
    if (ready) {
      if (auto address = pageAddress(self->server, route)) {
        self->web->load(URLRequest{*address, RequestCachePolicy::useProtocolCachePolicy, 60});
      }
    }
    if (done) done();
  });
}

// Only trades that run are counted: a refused call leaves `trades` as it is, so
// the offline page's retries cannot keep the limit shut.
void WebWindow::tradeAgain() {
  auto moment = now();
  std::erase_if(trades, [&](Clock::time_point at) { return !(moment - at < TRADE_WINDOW); });
  if (trades.size() >= TRADES_ALLOWED) {
    showOffline(KEEPS_ASKING);
    return;
  }
  trades.push_back(moment);
  mainQueue().post([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    self->ensureSession(true, [weak](bool ready) {
      auto self = weak.lock();
      if (self && ready) self->open(std::nullopt);
    });
  });
}

void WebWindow::showOffline(const std::string& message) {
  web->dragsItself = true;
  web->loadHTMLString(offlinePage(message), std::nullopt);
  if (retry) mainQueue().cancel(*retry);
  std::weak_ptr<WebWindow> weak = weak_from_this();
  retry = mainQueue().postAfter(MainQueue::Duration(RETRY_AFTER), [weak] {
    if (auto self = weak.lock()) self->open(std::nullopt);
  });
}

void WebWindow::decidePolicyFor(WebView&, const NavigationAction& action,
                                std::function<void(NavigationActionPolicy)> decisionHandler) {
  ActionVerdict verdict = decideAction(server, action);
  decisionHandler(verdict.policy);
  switch (verdict.followUp) {
    case FollowUp::openOutside: appkit::Workspace::shared().open(*action.request.url); break;
    case FollowUp::signOut: onSignedOut(std::nullopt); break;
    case FollowUp::tradeAgain: tradeAgain(); break;
    case FollowUp::none: break;
  }
}

void WebWindow::decidePolicyFor(WebView&, const NavigationResponse& response,
                                std::function<void(NavigationResponsePolicy)> decisionHandler) {
  ResponseVerdict verdict = decideResponse(server, response);
  decisionHandler(verdict.policy);
  if (verdict.followUp == FollowUp::tradeAgain) tradeAgain();
}

void WebWindow::didFailProvisionalNavigation(WebView&, const NavigationError& error) {
  bool cancelled = error.domain == NavigationError::urlErrorDomain && error.code == NavigationError::cancelled;
  bool interrupted = error.domain == NavigationError::webKitErrorDomain &&
                     error.code == NavigationError::frameLoadInterruptedByPolicyChange;
  if (cancelled || interrupted) return;
  showOffline(unreachableMessage(server, error));
}

void WebWindow::didCommit(WebView&) {
  web->dragsItself = !(web->url() && sameServer(*web->url()));
  applyChrome();
}

void WebWindow::webContentProcessDidTerminate(WebView& webView) { webView.reload(); }

}  // namespace vesk
