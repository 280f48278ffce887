#pragma once

#include <optional>
#include <string_view>

#include "base/url.hpp"

namespace vesk {

// Url::parse for texts from outside: an address whose authority is empty
// ("https://", "vesk-server://?x") names no host and is refused.
std::optional<Url> parseOutsideUrl(std::string_view text);

}  // namespace vesk
