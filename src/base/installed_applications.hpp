#pragma once

#include <optional>
#include <string>

namespace vesk {

// The display name of the installed application whose desktop entry id (such as
// "org.example.Browser.desktop") is `id`; nothing when no such application is
// installed or it has no name.
std::optional<std::string> installedApplicationName(const std::string& id);

// The desktop entry id of the default handler of `scheme` ("https"); nothing when
// no application takes it.
std::optional<std::string> defaultApplicationForScheme(const std::string& scheme);

// Hands `uri` to its default handler; whether the desktop took it.
bool openWithDefaultApplication(const std::string& uri);

}  // namespace vesk
