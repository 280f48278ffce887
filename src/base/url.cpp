/*
 * Splits addresses with uriparser into owned strings, then rebuilds, normalizes and compares them.
 * Url::parse copies the components out before it frees the parser's structure, so a Url points at
 * nothing outside itself. Both forms of originOf end in the three-argument one: the address form
 * parses, then goes through Url::origin, which leaves one place to decide letter case, brackets
 * and default ports. A query stays percent-encoded in the Url and is decoded only when queryItems
 * splits it.
 */
#include "base/url.hpp"

#include <uriparser/Uri.h>

#include <charconv>

namespace vesk {
namespace {

// The parser marks an absent component with a null start; an empty one has a start equal to its
// end.
bool present(const UriTextRangeA& range) { return range.first != nullptr; }

std::string text(const UriTextRangeA& range) {
  if (!present(range)) return {};
  return std::string(range.first, range.afterLast);
}

// Changes ASCII letters only, whatever the locale; the bytes of other characters pass unchanged.
std::string lowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out.push_back(in[i]);
      continue;
    }
    // Both digits must be there: in "a%4" i is 1 and i + 2 is 3, the size, so the text is refused.
    if (i + 2 >= in.size()) return std::nullopt;
    int hi = hexValue(in[i + 1]);
    int lo = hexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, which is "/".
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::string percentEncode(std::string_view in, std::string_view keep) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that a byte above 127 gives table indexes from 0 to 15: 0xE9 splits into 14 and 9
  // and is written "%E9".
  for (unsigned char c : in) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 keep.find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::optional<int> defaultPort(std::string_view scheme) {
  std::string lowered = lowerASCII(scheme);
  if (lowered == "https") return 443;
  if (lowered == "http") return 80;
  return std::nullopt;
}

std::string bareHost(std::string_view host) {
  std::string out = lowerASCII(host);
  std::size_t start = out.find_first_not_of("[]");
  // A host that is empty or only brackets has nothing left.
  if (start == std::string::npos) return {};
  std::size_t end = out.find_last_not_of("[]");
  // For "[::1]" start is 1 and end is 3, so three characters remain: "::1".
  return out.substr(start, end - start + 1);
}

std::optional<std::string> originOf(std::string_view address) {
  auto url = Url::parse(address);
  if (!url) return std::nullopt;
  return url->origin();
}

std::optional<std::string> originOf(std::string_view scheme, std::string_view host, int port) {
  std::string s = lowerASCII(scheme);
  std::string h = bareHost(host);
  if (s.empty() || h.empty()) return std::nullopt;
  // bareHost has taken the brackets off, so they are put back once whether or not the caller wrote
  // them. The colon is what tells an IPv6 host here.
  if (h.find(':') != std::string::npos) h = "[" + h + "]";
  std::string out = s + "://" + h;
  // "https" with 443 gets no port and with 8443 gets ":8443". A scheme without a known default
  // keeps whatever nonzero port it has.
  if (port != 0 && port != defaultPort(s)) out += ":" + std::to_string(port);
  return out;
}

bool isLoopbackHost(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

std::optional<Url> Url::parse(std::string_view input) {
  // The parser's ranges point into this copy, so it must live until the components have been
  // copied out.
  std::string owned(input);
  UriUriA uri;
  const char* error = nullptr;
  if (uriParseSingleUriExA(&uri, owned.data(), owned.data() + owned.size(), &error) != URI_SUCCESS) {
    return std::nullopt;
  }
  Url url;
  if (present(uri.scheme)) url.scheme = text(uri.scheme);
  if (present(uri.userInfo)) url.userInfo = text(uri.userInfo);
  if (present(uri.hostText)) {
    url.host = text(uri.hostText);
    url.hostIsIPv6 = uri.hostData.ip6 != nullptr;
  }
  if (present(uri.portText)) {
    std::string port = text(uri.portText);
    // An empty port is left absent rather than refused.
    if (!port.empty()) {
      int value = 0;
      auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
      // from_chars reports a number too large for int through ec; the end check refuses digits
      // followed by other text.
      if (ec != std::errc() || end != port.data() + port.size() || value > 65535) {
        // This early return must free the parser's structure itself, as the normal end of the
        // function does.
        uriFreeUriMembersA(&uri);
        return std::nullopt;
      }
      url.port = value;
    }
  }
  if (present(uri.query)) url.query = text(uri.query);
  if (present(uri.fragment)) url.fragment = text(uri.fragment);
  // The path is cut from the text itself: for an empty authority the parser's
  // ranges point into its own storage, not into the input.
  std::string_view rest = owned;
  std::size_t pos = url.scheme ? url.scheme->size() + 1 : 0;
  if (rest.substr(pos, 2) == "//") {
    pos = rest.find_first_of("/?#", pos + 2);
    if (pos == std::string_view::npos) pos = rest.size();
  }
  std::size_t end = rest.find_first_of("?#", pos);
  if (end == std::string_view::npos) end = rest.size();
  url.path = std::string(rest.substr(pos, end - pos));
  uriFreeUriMembersA(&uri);
  return url;
}

std::optional<std::vector<Url::QueryItem>> Url::queryItems() const {
  if (!query) return std::nullopt;
  std::vector<QueryItem> items;
  if (query->empty()) return items;
  std::string_view rest = *query;
  while (true) {
    auto amp = rest.find('&');
    // Without a further "&" amp is npos and the piece is all that remains. "a=1&b" gives a with
    // the value "1" and b with no value, while "a&" ends with an item whose name is empty.
    std::string_view piece = rest.substr(0, amp);
    auto eq = piece.find('=');
    QueryItem item;
    // A name or value with a broken escape is kept as written, so one bad item doesn't lose the
    // others.
    item.name = percentDecode(piece.substr(0, eq)).value_or(std::string(piece.substr(0, eq)));
    if (eq != std::string_view::npos) {
      auto raw = piece.substr(eq + 1);
      item.value = percentDecode(raw).value_or(std::string(raw));
    }
    items.push_back(std::move(item));
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return items;
}

std::optional<Url::QueryItem> Url::queryItem(std::string_view name) const {
  auto items = queryItems();
  if (!items) return std::nullopt;
  for (auto& item : *items) {
    if (item.name == name) return item;
  }
  return std::nullopt;
}

std::optional<std::string> Url::hostForAddress() const {
  if (!host) return std::nullopt;
  return hostIsIPv6 ? "[" + *host + "]" : *host;
}

std::optional<std::string> Url::origin() const {
  if (!scheme || !host) return std::nullopt;
  return originOf(*scheme, *host, port.value_or(0));
}

Url Url::normalized() const {
  Url out = *this;
  if (out.scheme) out.scheme = lowerASCII(*out.scheme);
  // Without a host only the scheme is changed, and an empty path stays empty.
  if (!out.host) return out;
  out.host = lowerASCII(*out.host);
  if (out.scheme && out.port && out.port == defaultPort(*out.scheme)) out.port.reset();
  if (out.path.empty()) out.path = "/";
  return out;
}

std::string Url::toString() const {
  // A delimiter is written for a component that is present even if empty, so "a?" keeps its "?".
  std::string out;
  if (scheme) out += *scheme + ":";
  if (host) {
    out += "//";
    if (userInfo) out += *userInfo + "@";
    out += *hostForAddress();
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace vesk
