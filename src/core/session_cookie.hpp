#pragma once

#include <optional>
#include <string>

#include "base/http_cookie.hpp"
#include "foundation/wire_records.hpp"

namespace vesk {

// The server's description of the web session cookie, made into a session-only
// cookie for the host of `server` (scheme, host and port only). Nothing when the
// address has no host, the name or value is empty, or the cookie could not be made.
std::optional<HTTPCookie> sessionCookie(const SessionCookieSpec& spec, const std::string& server);

}  // namespace vesk
