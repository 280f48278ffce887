#pragma once

#include <optional>
#include <string>

namespace vesk {

// One HTTP cookie, as the web view's cookie store keeps it and as the session
// cookie is made for it.
struct HTTPCookie {
  enum class SameSite { lax, strict };

  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  bool secure = false;
  bool httpOnly = false;
  // Session-only: the cookie lives as long as the web view's session, never on disk.
  bool discard = false;
  SameSite sameSite = SameSite::lax;
  // Seconds since 1970; absent: the cookie never expires by date.
  std::optional<double> expiresDate;

  bool isSessionOnly() const { return discard && !expiresDate; }
  bool operator==(const HTTPCookie&) const = default;
};

}  // namespace vesk
