#include "foundation/normalize_server.hpp"

#include <string>

#include "base/url.hpp"
#include "base/utf8.hpp"
#include "foundation/safe_url.hpp"

namespace vesk {
namespace {

std::string lowerASCII(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Whether the authority of `text` (a parsed URL with a scheme and a host) opens
// with "[": an IP literal. The parser presents an IPvFuture literal like a
// name, so only the text can tell the two apart.
bool hasBracketedHost(std::string_view text) {
  auto start = text.find("//");
  if (start == std::string_view::npos) return false;
  auto authority = text.substr(start + 2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  return !authority.empty() && authority.front() == '[';
}

// The stored form of the server: the scheme lower-cased, the host as typed and
// any port given, the default one too (the Keychain account and the files are
// keyed by this text, so it is not the canonical origin).
std::string storedForm(const std::string& scheme, const Url& url) {
  std::string out = scheme + "://" + *url.hostForAddress();
  if (url.port) out += ":" + std::to_string(*url.port);
  return out;
}

// The result must read back as the very same host and port.
bool readsBackAsItself(const std::string& origin, const Url& url) {
  auto again = parseOutsideUrl(origin);
  return again && again->host == url.host && again->hostIsIPv6 == url.hostIsIPv6 && again->port == url.port &&
         !again->userInfo && again->path.empty() && !again->query && !again->fragment;
}

}  // namespace

std::optional<std::string> normalizeServer(std::string_view raw) {
  std::string text(trimWhitespaceAndNewlines(raw));
  if (text.empty()) return std::nullopt;
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto url = parseOutsideUrl(text);
  if (!url || !url->host || url->host->empty()) return std::nullopt;
  if (!url->scheme) return std::nullopt;
  std::string scheme = lowerASCII(*url->scheme);
  if (scheme != "https" && scheme != "http") return std::nullopt;
  if (scheme == "http" && !isLoopbackHost(*url->host)) return std::nullopt;
  if (!url->hostIsIPv6 && hasBracketedHost(text)) return std::nullopt;
  std::string origin = storedForm(scheme, *url);
  if (!readsBackAsItself(origin, *url)) return std::nullopt;
  return origin;
}

}  // namespace vesk
