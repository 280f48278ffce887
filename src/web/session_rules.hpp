#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/url.hpp"
#include "platform/web/cookie_store.hpp"
#include "platform/web/navigation.hpp"

namespace vesk {

// The two names the service's session cookie goes by.
inline constexpr const char* SESSION_COOKIE_NAMES[] = {"__Host-vesk_session", "vesk_session"};

// Whether a URL belongs to the server: both are of the same origin, compared
// canonically (originOf); an address without scheme or host belongs to none.
bool urlOnServer(const std::string& server, const Url& url);

// Whether a cookie is a live session cookie for that host: its domain the host
// itself (letter case and IPv6 brackets aside, never a parent domain), one of
// the two names, and no expiry or one after `now`.
bool isSessionCookieFor(const HTTPCookie& cookie, const std::string& host);
bool isLiveSessionCookie(const HTTPCookie& cookie, const std::string& host, std::chrono::system_clock::time_point now);

// The web application's address for the server, with the route when it begins
// with "#/"; none when that is not a URL.
std::optional<Url> pageAddress(const std::string& server, const std::optional<std::string>& route);

// "&", "<", ">" and the double quote as HTML entities.
std::string htmlEscape(const std::string& text);
// The local page shown while Vesk can't be opened, with the message as text.
std::string offlinePage(const std::string& message);
// The offline message of a failed load of the server.
std::string unreachableMessage(const std::string& server, const NavigationError& error);

// What the navigation rules do beyond their answer.
enum class FollowUp { none, openOutside, signOut, tradeAgain };

struct ActionVerdict {
  NavigationActionPolicy policy;
  FollowUp followUp = FollowUp::none;
  bool operator==(const ActionVerdict&) const = default;
};

struct ResponseVerdict {
  NavigationResponsePolicy policy;
  FollowUp followUp = FollowUp::none;
  bool operator==(const ResponseVerdict&) const = default;
};

// The main web view's rule for a navigation action of the window's server.
ActionVerdict decideAction(const std::string& server, const NavigationAction& action);
// Its rule for a server's answer.
ResponseVerdict decideResponse(const std::string& server, const NavigationResponse& response);

// Whether the main frame may show that address: a page of the server, a blank
// page, or a blob the server's own page made; never a "data" document.
bool allowedInMainFrame(const std::string& server, const Url& url);

// Whether a path is one of the service's login pages.
bool isLoginPath(const std::string& path);

}  // namespace vesk
