#pragma once

#include <optional>
#include <string_view>

#include "platform/url.hpp"

namespace vesk {

// Url::parse for texts from outside. An address whose authority is empty
// ("https://", "vesk-server://?x") has no host, so it is refused here before the
// parser sees it: the parser presents such an empty host by a pointer outside the
// text, which Url::parse would read as a path.
std::optional<Url> parseOutsideUrl(std::string_view text);

}  // namespace vesk
