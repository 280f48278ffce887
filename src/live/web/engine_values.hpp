#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/url.hpp"
#include "platform/web/navigation.hpp"
#include "platform/web/script_message.hpp"

namespace vesk::live {

// The engine's values in the web view's terms.
std::optional<Url> urlOf(const char* uri);
SecurityOrigin originOf(const Url& url);
NavigationType navigationTypeOf(WebKitNavigationType type);
URLResponse responseOf(WebKitURIResponse* response);
NavigationError errorOf(const GError* error);
// A script value as JSON; none for undefined or what JSON cannot hold.
std::optional<nlohmann::json> jsonOf(JSCValue* value);

}  // namespace vesk::live
