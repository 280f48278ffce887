#pragma once

#include <optional>
#include <string>

#include "foundation/wire_records.hpp"

namespace vesk {

// A cookie as the web view's cookie store takes it. The fields mirror the
// platform cookie's properties that the session cookie sets.
struct HTTPCookie {
  enum class SameSite { lax, strict };

  std::string name;
  std::string value;
  std::string domain;
  std::string path;
  bool secure = false;
  bool httpOnly = false;
  // Session-only: the cookie lives as long as the web view's session, never on disk.
  bool discard = true;
  SameSite sameSite = SameSite::lax;
  // Never set by the session cookie; kept so that a reader can see it is absent.
  std::optional<double> expiresDate;

  bool isSessionOnly() const { return discard && !expiresDate; }
  bool operator==(const HTTPCookie&) const = default;
};

// The server's description of the web session cookie, made into a session-only
// cookie for the host of `server` (scheme, host and port only). Nothing when the
// address has no host, the name or value is empty, or the cookie could not be made.
std::optional<HTTPCookie> sessionCookie(const SessionCookieSpec& spec, const std::string& server);

}  // namespace vesk
