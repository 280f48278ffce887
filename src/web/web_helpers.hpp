#pragma once

#include <optional>
#include <string>

namespace vesk {

// The origin of a server address: scheme, "://", host and ":port" when the address
// names one. A text that is not a URL with scheme and host comes back unchanged, so
// the result is always present.
std::optional<std::string> originOf(const std::string& server);

// The text as a script string literal, double quotes included. Every "/" is escaped,
// so the literal never holds "</" and can stand inside an HTML script element; a text
// that cannot be written (not UTF-8) gives the empty literal.
std::string jsString(const std::string& text);

}  // namespace vesk
