/*
 * Decides, without state of its own, what the main web view may load, download or hand on.
 * decideAction judges a navigation before it starts, decideResponse the answer that comes back;
 * both rely on allowedInMainFrame and urlOnServer, which compare origins. A verdict pairs the
 * policy with a follow-up that is left to the caller to carry out. The other functions recognise
 * live session cookies and build the start address and the offline page.
 */
#include "web/session_rules.hpp"

#include <algorithm>
#include <cctype>

#include "foundation/keychain.hpp"

namespace vesk {
namespace {

bool oneOf(const std::string& text, std::initializer_list<const char*> choices) {
  return std::any_of(choices.begin(), choices.end(), [&](const char* choice) { return text == choice; });
}

}  // namespace

bool urlOnServer(const std::string& server, const Url& url) {
  auto own = originOf(server);
  // own is tested first, so a server address without an origin matches nothing, not even a URL
  // that has none either.
  return own && own == url.origin();
}

bool isSessionCookieFor(const HTTPCookie& cookie, const std::string& host) {
  // Two empty hosts would compare equal, so an empty one is refused first.
  if (host.empty() || bareHost(cookie.domain) != bareHost(host)) return false;
  return oneOf(cookie.name, {SESSION_COOKIE_NAMES[0], SESSION_COOKIE_NAMES[1]});
}

bool isLiveSessionCookie(const HTTPCookie& cookie, const std::string& host, std::chrono::system_clock::time_point now) {
  if (!isSessionCookieFor(cookie, host)) return false;
  // Without an expiry date the cookie counts as live. A date is in seconds since 1970 and must lie
  // after now: with now at 100, 100 is expired and 100.5 is live.
  if (!cookie.expiresDate) return true;
  double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
  return *cookie.expiresDate > seconds;
}

std::optional<Url> pageAddress(const std::string& server, const std::optional<std::string>& route) {
  std::string address = server + "/?app=mac";
  // The route becomes the fragment: "#/inbox" gives "/?app=mac#/inbox" after the server, while
  // "inbox" is dropped and the plain start address remains.
  if (route && route->starts_with("#/")) address += *route;
  return Url::parse(address);
}

// One pass over the input, so the ampersand of an inserted entity is not escaped again. Single
// quotes stay as they are: the result suits element text, not a single-quoted attribute.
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

bool allowedInMainFrame(const std::string& server, const Url& url) {
  std::string scheme = url.scheme.value_or("");
  if (scheme == "about") return true;
  if (scheme == "blob") {
    // "blob:ORIGIN/ID": a document the page made from its own data.
    auto inner = Url::parse(url.path);
    return inner && urlOnServer(server, *inner);
  }
  if (scheme == "data") return false;
  return urlOnServer(server, url);
}

bool isLoginPath(const std::string& path) { return path == "/login" || path.starts_with("/login/"); }

ActionVerdict decideAction(const std::string& server, const NavigationAction& action) {
  using Policy = NavigationActionPolicy;
  if (!action.request.url) return {Policy::cancel};
  const Url& url = *action.request.url;
  if (action.shouldPerformDownload) return {Policy::download};
  std::string scheme = url.scheme.value_or("");
  // A sub-frame may show any site, and "about", "blob" and "data" documents.
  if (action.targetFrame && !action.targetFrame->isMainFrame) return {Policy::allow};
  // From here on the action is for the main frame or has no target frame at all.
  if (oneOf(scheme, {"about", "blob", "data"})) {
    return {allowedInMainFrame(server, url) ? Policy::allow : Policy::cancel};
  }
  if (!urlOnServer(server, url)) {
    // Only the person hands an address to the system: a page's own script
    // could otherwise open one after another.
    bool outside = oneOf(scheme, {"http", "https", "mailto", "tel", "facetime", "maps"});
    return {Policy::cancel, outside && action.isUserInitiated ? FollowUp::openOutside : FollowUp::none};
  }
  // A login page of the server is cancelled here, never loaded. "/login?why=signed-out" asks for
  // signOut; other login addresses, a "why" without a value included, ask for tradeAgain.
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
  // Lower case first, so that "Attachment; filename=a.pdf" is recognised too.
  std::transform(disposition.begin(), disposition.end(), disposition.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  bool attachment = disposition.starts_with("attachment");
  if (!navigation.canShowMIMEType || attachment) return {Policy::download};
  // Whatever sent it there, the main frame shows only the server's pages.
  if (navigation.isForMainFrame && response.url && !allowedInMainFrame(server, *response.url)) {
    return {Policy::cancel};
  }
  // The query is no part of the path, so the address from pageAddress has the path "/" and is
  // covered. A 401 in a sub-frame or on another path is let through.
  bool signedOutRoot = response.isHTTP() && navigation.isForMainFrame && response.statusCode == 401 && response.url &&
                       urlOnServer(server, *response.url) && response.url->path == "/";
  if (signedOutRoot) return {Policy::cancel, FollowUp::tradeAgain};
  return {Policy::allow};
}

}  // namespace vesk
