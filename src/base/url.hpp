#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {

// One parsed address (strict RFC 3986). Each component tells absent from empty.
// The host is kept as written (not percent-decoded); an IPv6 host is held
// without its brackets and flagged.
struct Url {
  struct QueryItem {
    std::string name;
    std::optional<std::string> value;  // absent when the item has no "="
    bool operator==(const QueryItem&) const = default;
  };

  std::optional<std::string> scheme;
  std::optional<std::string> userInfo;
  std::optional<std::string> host;
  bool hostIsIPv6 = false;
  std::optional<int> port;
  std::string path;
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  // Nothing when the text is not a URI reference by RFC 3986, or its port is not
  // a number from 0 to 65535.
  static std::optional<Url> parse(std::string_view text);

  // The query items, names and values percent-decoded ("+" stays "+"); nothing
  // without a query, an empty list for an empty query.
  std::optional<std::vector<QueryItem>> queryItems() const;
  // The first item of that name, if any.
  std::optional<QueryItem> queryItem(std::string_view name) const;

  // The host as it goes into an address: an IPv6 host in brackets.
  std::optional<std::string> hostForAddress() const;
  // The address's web origin, as originOf() gives it.
  std::optional<std::string> origin() const;
  // The address as a web engine reports it: scheme and host lower-cased, the
  // scheme's default port dropped, and the empty path of an address with a host
  // written "/".
  Url normalized() const;
  std::string toString() const;

  bool operator==(const Url&) const = default;
};

// The port a scheme uses when an address names none: 443 for https, 80 for http.
std::optional<int> defaultPort(std::string_view scheme);

// A host as origins compare it: lower-cased, with the brackets of an IPv6
// literal trimmed from either end.
std::string bareHost(std::string_view host);

// The one origin every comparison of addresses uses: "scheme://host[:port]" with
// scheme and host lower-cased, the scheme's default port dropped and an IPv6
// host written in brackets. Two addresses are of one origin exactly when these
// texts are equal. Nothing without a scheme or a host.
std::optional<std::string> originOf(std::string_view address);
// The same of a frame's security origin, whose port 0 stands for the default.
std::optional<std::string> originOf(std::string_view scheme, std::string_view host, int port);

// Whether a host is this computer itself: "127.0.0.1", "localhost" or "::1",
// compared exactly as given; callers decide whether letter case and brackets
// have been taken off first.
bool isLoopbackHost(std::string_view host);

// Decodes %XX escapes; nothing when an escape is broken.
std::optional<std::string> percentDecode(std::string_view text);
// Encodes every byte outside `keep` (plus ASCII letters and digits) as %XX, upper-case hex.
std::string percentEncode(std::string_view text, std::string_view keep);

}  // namespace vesk
