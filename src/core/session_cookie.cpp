#include "core/session_cookie.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/url.hpp"

namespace vesk {
namespace {

// What the platform refuses to make a cookie of: a name or value holding a
// control character (below U+0020, or DEL), or the ";" or "," that would end
// the cookie's header field early.
bool refused(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == ';' || c == ',';
  });
}

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::optional<HTTPCookie> sessionCookie(const SessionCookieSpec& spec, const std::string& server) {
  std::optional<Url> url = Url::parse(server);
  if (!url || !url->host || url->host->empty()) return std::nullopt;
  if (spec.name.empty() || spec.value.empty()) return std::nullopt;
  if (refused(spec.name) || refused(spec.value)) return std::nullopt;

  HTTPCookie cookie;
  cookie.name = spec.name;
  cookie.value = spec.value;
  cookie.domain = *url->host;
  cookie.path = spec.path.value_or("/");
  cookie.secure = spec.secure.value_or(server.rfind("https://", 0) == 0);
  cookie.discard = true;
  cookie.httpOnly = spec.http_only.value_or(true);
  cookie.sameSite =
      lowercased(spec.same_site.value_or("Lax")) == "strict" ? HTTPCookie::SameSite::strict : HTTPCookie::SameSite::lax;
  return cookie;
}

}  // namespace vesk
