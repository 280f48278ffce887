#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// How this Mac describes itself when it asks to become one of the person's servers.
std::string machineID();
std::string sha256Hex(std::string_view s);
std::string hostName();
std::optional<std::string> SCDynamicStoreHostName();
std::string osVersion();

}  // namespace vesk
