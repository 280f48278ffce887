#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// The one rule for a server address the person typed: its origin ("https://host"
// or "https://host:port"), or nothing when it is not an address the system accepts.
// Plain http is allowed only to this Mac itself (127.0.0.1, localhost, [::1]).
std::optional<std::string> normalizeServer(std::string_view raw);

}  // namespace vesk
