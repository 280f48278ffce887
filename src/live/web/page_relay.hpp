#pragma once

#include <string>
#include <vector>

namespace vesk::live {

// The script world the application's message handlers live in.
inline constexpr const char* BRIDGE_WORLD = "vesk-bridge";

// The engine does not tell which frame posted a script message, and a bridge
// that cannot tell must not act. So the handlers are registered only in an
// isolated world, whose scripts run in the top frame alone; the page reaches
// them only through events on the top document, which frames of other origins
// cannot touch, and the sender's origin is taken from the committed main-frame
// address. The relay runs in that isolated world; the page-world part gives
// the top document the usual `window.webkit.messageHandlers.NAME.postMessage`
// (a promise of the reply) for each handler name.
std::string relayScript();
std::string pageHandlersScript(const std::vector<std::string>& names);

}  // namespace vesk::live
