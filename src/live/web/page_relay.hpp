#pragma once

#include <filesystem>

namespace vesk::live {

// The script world the application's user scripts of other worlds live in.
inline constexpr const char* BRIDGE_WORLD = "vesk-bridge";

// The engine's script message handlers do not say which frame posted, so the
// bridge's handlers live in the engine's web process instead, in a small
// extension (web_extension/page_relay_extension.cpp) that the engine names the
// sender for: it gives `window.webkit.messageHandlers` only to the main frame of
// a page, and sends each message to that page's own view with the origin of the
// document that posted it. Sub-frames get no handlers at all, and a popup's
// messages reach the popup's view, never its opener's.
//
// The message to the view: RELAY_MESSAGE with (handler name, the body as JSON,
// the posting document's origin); its reply: (true, error text) or (false, the
// answer as JSON, "null" for none).
inline constexpr const char* RELAY_MESSAGE = "vesk-bridge-post";
inline constexpr const char* RELAY_REPLY = "vesk-bridge-reply";

// The extension also takes camera and microphone away from every frame that is
// not a main frame before its scripts run: the engine does not say which frame
// asks for them, so only a main frame can.

// The folder of the extension, beside this module; none when it is not there.
std::filesystem::path relayExtensionFolder();

}  // namespace vesk::live
