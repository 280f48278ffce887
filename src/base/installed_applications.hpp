#pragma once

#include <optional>
#include <string>

namespace vesk {

// The display name of the installed application whose desktop entry id (such as
// "org.example.Browser.desktop") is `id`; nothing when no such application is
// installed or it has no name.
std::optional<std::string> installedApplicationName(const std::string& id);

}  // namespace vesk
