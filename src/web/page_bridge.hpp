#pragma once

#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/appkit/window.hpp"
#include "platform/web/script_message.hpp"

namespace vesk {

// The title-bar measurements the page is given, in window points: the height
// of the strip (title bar and toolbar) and the width kept free for the traffic
// lights.
struct ChromeMetrics {
  int bar = 52;
  int lights = 80;
  bool operator==(const ChromeMetrics&) const = default;
};

// The measurements from the raw strip height and the right edge of the zoom
// button (0 without one). Out-of-range values fall back to 52 and 80.
ChromeMetrics chromeMetricsFor(double rawStrip, double zoomButtonRightEdge);
// The measurements of a window as it stands.
ChromeMetrics measureChrome(const appkit::Window& window);

// The selectors of the page's top-row chrome, and of what stays the page's own.
extern const char* const bridgeRowSelectors;
std::string bridgeOwnSelectors();

// The user script run at document start in the main frame of every page: the
// VeskMac object on the server's own pages and, in a window without opener,
// the chrome attributes and the press listener.
std::string bridgeScript(const std::string& server, const std::string& version, ChromeMetrics metrics);
// The script that sends the measurements again, in CSS pixels at this zoom,
// with the full-screen state.
std::string chromeScript(ChromeMetrics metrics, double zoom, bool fullScreen);
// A length as the page receives it: the shortest decimal that reads back to the
// same double, always with a fractional part, then "px".
std::string cssPixels(double value);

// The page's commands to the "veskMac" handler.
struct SignOutCommand {};
struct OpenSettingsCommand {};
struct DragWindowCommand {
  double x = -1;
  double y = -1;
  int clicks = 0;
};
using BridgeCommand = std::variant<SignOutCommand, OpenSettingsCommand, DragWindowCommand>;

// The command a message body holds; none for anything else.
std::optional<BridgeCommand> readBridgeCommand(const nlohmann::json& body);

// Whether a frame's security origin is the server's, compared canonically
// (originOf); an opaque origin is nobody's.
bool originOnServer(const std::string& server, const SecurityOrigin& origin);

}  // namespace vesk
