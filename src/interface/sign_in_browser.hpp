#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vesk {

// What the sign-in window calls the browser when it cannot name it.
inline constexpr const char* UNNAMED_BROWSER = "your browser";

// Reads an application's display name by its application id; none when no such
// application is installed.
using ApplicationNameLookup = std::function<std::optional<std::string>(const std::string& application)>;

// The name the sign-in window gives `application` (the id of the application
// that opens web pages, none when there is none): its display name without
// ".app" when its identifier is one of the known browsers, else "your browser".
// On Linux an application id is a desktop entry id; its identifier is that id
// without ".desktop".
std::string browserName(const std::optional<std::string>& application, const ApplicationNameLookup& displayName);

// The browser that opens the default server's pages, named as above; asked of
// the shared workspace and the installed applications.
std::string defaultBrowserName();

}  // namespace vesk
