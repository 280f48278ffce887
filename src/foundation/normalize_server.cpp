#include "foundation/normalize_server.hpp"

#include <cstdint>
#include <string>

#include "foundation/safe_url.hpp"

namespace vesk {
namespace {

// Unicode's white-space (category Zs and tab) and line-break characters.
bool isWhitespaceOrNewline(char32_t c) {
  if (c >= 0x09 && c <= 0x0D) return true;
  switch (c) {
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::uint8_t byteAt(std::string_view text, std::size_t i) { return static_cast<std::uint8_t>(text[i]); }

// The code point whose UTF-8 form starts at `i`, and its length; length 0 when the
// bytes there are not well-formed UTF-8.
std::pair<char32_t, std::size_t> decodeAt(std::string_view text, std::size_t i) {
  std::uint8_t lead = byteAt(text, i);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || i + length > text.size()) return {0, 0};
  char32_t c = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    std::uint8_t next = byteAt(text, i + k);
    if ((next & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (next & 0x3F);
  }
  bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return {0, 0};
  return {c, length};
}

// Where the code point that ends just before `end` starts, or `end` when the bytes
// before it are not a well-formed code point.
std::size_t startOfLast(std::string_view text, std::size_t end) {
  std::size_t start = end;
  for (std::size_t back = 1; back <= 4 && back <= end; ++back) {
    start = end - back;
    if ((byteAt(text, start) & 0xC0) != 0x80) break;
  }
  auto [c, length] = decodeAt(text, start);
  if (length == 0 || start + length != end) return end;
  return start;
}

bool isLoopback(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "::1"; }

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

std::string originOf(const std::string& scheme, const Url& url) {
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

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, length] = decodeAt(text, begin);
    if (length == 0 || !isWhitespaceOrNewline(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = startOfLast(text, end);
    if (start == end) break;
    if (!isWhitespaceOrNewline(decodeAt(text, start).first)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> normalizeServer(std::string_view raw) {
  std::string text(trimWhitespaceAndNewlines(raw));
  if (text.empty()) return std::nullopt;
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto url = parseOutsideUrl(text);
  if (!url || !url->host || url->host->empty()) return std::nullopt;
  if (!url->scheme) return std::nullopt;
  std::string scheme = lowerASCII(*url->scheme);
  if (scheme != "https" && scheme != "http") return std::nullopt;
  if (scheme == "http" && !isLoopback(*url->host)) return std::nullopt;
  if (!url->hostIsIPv6 && hasBracketedHost(text)) return std::nullopt;
  std::string origin = originOf(scheme, *url);
  if (!readsBackAsItself(origin, *url)) return std::nullopt;
  return origin;
}

}  // namespace vesk
