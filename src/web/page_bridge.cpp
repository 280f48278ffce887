/*
 * Builds the JavaScript that ties the web page to the Mac window and reads what the page sends
 * back. The first script installs the VeskMac object and a mouse listener. The second refreshes
 * the sizes and the full-screen mark on the root element, which the listener reads at each press.
 * Posted messages come back as JSON whose shape is checked field by field before it becomes a
 * command, and a separate check compares a sender's origin with the server's.
 */
#include "web/page_bridge.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/url.hpp"
#include "web/web_helpers.hpp"

namespace vesk {

// A press can drag the window only from inside one of these elements, and a match in the list
// below overrules it.
const char* const bridgeRowSelectors =
    "[data-sidebar-head], [data-nav-rail], [data-ws-strip], [data-view-header], header, [data-window-drag]";

// Joins the selectors with commas into one, so that a single closest() call can test them all.
// Elements matching it keep their mouse presses for themselves.
std::string bridgeOwnSelectors() {
  static const char* const own[] = {"a[href]",
                                    "button",
                                    "input",
                                    "textarea",
                                    "select",
                                    "label",
                                    "summary",
                                    "video",
                                    "audio",
                                    "iframe",
                                    "embed",
                                    "object",
                                    "[role=button]",
                                    "[role=tab]",
                                    "[role=link]",
                                    "[role=menuitem]",
                                    "[role=checkbox]",
                                    "[role=switch]",
                                    "[role=radio]",
                                    "[role=slider]",
                                    "[role=separator]",
                                    "[role=textbox]",
                                    "[role=combobox]",
                                    "[role=option]",
                                    "[draggable=true]",
                                    "[contenteditable]:not([contenteditable=false])",
                                    "[data-selectable]",
                                    "[data-no-window-drag]"};
  std::string list;
  for (const char* selector : own) {
    if (!list.empty()) list += ", ";
    list += selector;
  }
  return list;
}

// A value outside its range leaves the default of ChromeMetrics in place, and so does NaN, which
// fails the comparisons. A strip of 52.4 gives a bar of 52, and a button edge at 66.5 rounds to 67
// and gives lights of 81.
ChromeMetrics chromeMetricsFor(double rawStrip, double zoomButtonRightEdge) {
  ChromeMetrics metrics;
  if (rawStrip >= 28 && rawStrip <= 120) metrics.bar = static_cast<int>(std::lround(rawStrip));
  if (zoomButtonRightEdge > 0 && zoomButtonRightEdge < 200) {
    metrics.lights = static_cast<int>(std::lround(zoomButtonRightEdge)) + 14;
  }
  return metrics;
}

ChromeMetrics measureChrome(const appkit::Window& window) {
  double height = window.contentView() ? window.contentView()->bounds().height() : window.frame().height();
  // The strip is the part of the content height that the layout rectangle leaves out: 800 less 748
  // gives 52.
  double raw = height - window.contentLayoutRect().height();
  auto zoom = window.standardWindowButton(appkit::WindowButton::zoom);
  // A window without a zoom button passes 0, which is out of range and so keeps the default width.
  return chromeMetricsFor(raw, zoom ? zoom->maxX() : 0);
}

std::string bridgeScript(const std::string& server, const std::string& version, ChromeMetrics metrics) {
  std::string origin = jsString(originOf(server).value_or(server));
  std::string bar = std::to_string(metrics.bar) + "px";
  std::string lights = std::to_string(metrics.lights) + "px";
  std::string script;
  script += "(function () {\n";
  // A page of another origin gets nothing. A second run in the same window also stops here, since
  // defining the fixed property again with a new object would throw.
  script += "  if (location.origin !== " + origin + " || \"VeskMac\" in window) return;\n";
  script += "  var post = function (message) { window.webkit.messageHandlers.veskMac.postMessage(message); };\n";
  // A property defined this way cannot be reassigned or deleted, and the frozen object keeps its
  // functions from being replaced.
  script += "  Object.defineProperty(window, \"VeskMac\", {value: Object.freeze({\n";
  script += "    version: " + jsString(version) + ",\n";
  script += "    signOut: function () { post({cmd: \"signOut\"}); },\n";
  script += "    openSettings: function () { post({cmd: \"openSettings\"}); }\n";
  script += "  })});\n";
  // A window opened by another one keeps the commands above but gets no drag listener and no
  // data-mac-chrome mark, so chromeScript leaves it alone too.
  script += "  if (window.opener) return;\n";
  script += "  var root = document.documentElement;\n";
  script += "  root.setAttribute(\"data-mac-chrome\", \"\");\n";
  script += "  root.style.setProperty(\"--mac-titlebar-h\", " + jsString(bar) + ");\n";
  script += "  root.style.setProperty(\"--mac-lights-w\", " + jsString(lights) + ");\n";
  script += "  var row = " + jsString(bridgeRowSelectors) + ";\n";
  script += "  var own = " + jsString(bridgeOwnSelectors()) + ";\n";
  script += "  window.addEventListener(\"mousedown\", function (event) {\n";
  script += "    if (event.button !== 0 || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return;\n";
  script += "    if (root.hasAttribute(\"data-mac-fullscreen\")) return;\n";
  // Read at each press because chromeScript changes it with the zoom. A missing value parses to
  // NaN and becomes 0, and then no press inside the page counts as being in the strip.
  script += "    var strip = parseFloat(root.style.getPropertyValue(\"--mac-titlebar-h\")) || 0;\n";
  script += "    if (event.clientY >= strip) return;\n";
  script += "    var target = event.target;\n";
  // The closest() call looks at the target and its ancestors, so a press on an icon inside a
  // button counts as the button's.
  script += "    if (!(target instanceof Element) || !target.closest(row) || target.closest(own)) return;\n";
  script += "    var style = getComputedStyle(target);\n";
  script += "    if (style.cursor !== \"auto\" && style.cursor !== \"default\") return;\n";
  script += "    var select = style.webkitUserSelect || style.userSelect;\n";
  // Where text can be selected, the press is left to start a selection.
  script += "    if (select !== \"none\") return;\n";
  script += "    event.preventDefault();\n";
  script += "    post({cmd: \"dragWindow\", x: event.clientX, y: event.clientY, clicks: event.detail});\n";
  // The true asks for the capture phase, so this runs before the listeners on the elements under
  // the pointer.
  script += "  }, true);\n";
  script += "})();\n";
  return script;
}

// The number is written by std::to_chars because it ignores the locale, and a decimal comma would
// break the CSS. It gives the shortest exact text: 34.5 becomes 34.5px, and 26 becomes 26.0px.
std::string cssPixels(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text = error == std::errc() ? std::string(buffer, end) : std::string("0");
  // Text with an exponent is left alone, as a .0 after it would not be a number.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text + "px";
}

std::string chromeScript(ChromeMetrics metrics, double zoom, bool fullScreen) {
  std::string script;
  script += "(function () {\n";
  script += "  var root = document.documentElement;\n";
  script += "  if (!root || !root.hasAttribute(\"data-mac-chrome\")) return;\n";
  // CSS pixels grow with the page zoom while the window's title bar does not, so the sizes are
  // divided by it. A bar of 52 at zoom 2 is written as 26.0px. The zoom must be above zero.
  script += "  root.style.setProperty(\"--mac-titlebar-h\", \"" + cssPixels(metrics.bar / zoom) + "\");\n";
  script += "  root.style.setProperty(\"--mac-lights-w\", \"" + cssPixels(metrics.lights / zoom) + "\");\n";
  if (fullScreen) {
    script += "  root.setAttribute(\"data-mac-fullscreen\", \"\");\n";
  } else {
    script += "  root.removeAttribute(\"data-mac-fullscreen\");\n";
  }
  script += "})();\n";
  return script;
}

namespace {

double numberOr(const nlohmann::json& body, const char* key, double fallback) {
  auto found = body.find(key);
  if (found == body.end() || !found->is_number()) return fallback;
  // A page can send a number too large for a double; it places nothing.
  double value = found->get<double>();
  return std::isfinite(value) ? value : fallback;
}

// Accepts a number only if it is whole and fits an int, so 2 and 2.0 both give 2, while 2.5 and
// 4294967297 give the fallback.
int wholeNumberOr(const nlohmann::json& body, const char* key, int fallback) {
  auto found = body.find(key);
  if (found == body.end() || !found->is_number()) return fallback;
  if (found->is_number_integer()) {
    // Large unsigned values are compared as unsigned, because read as signed 64-bit they could
    // turn negative and seem to fit.
    if (found->is_number_unsigned()) {
      auto value = found->get<std::uint64_t>();
      return value <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? static_cast<int>(value) : fallback;
    }
    auto value = found->get<std::int64_t>();
    bool fits = value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    return fits ? static_cast<int>(value) : fallback;
  }
  double value = found->get<double>();
  // The range test comes before the cast, since converting a double that does not fit an int is
  // undefined. NaN fails it as well.
  bool fits = value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
  if (!fits || std::trunc(value) != value) return fallback;
  return static_cast<int>(value);
}

}  // namespace

std::optional<BridgeCommand> readBridgeCommand(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  auto cmd = body.find("cmd");
  // The type is checked first because get_ref throws on a value that is not a string.
  if (cmd == body.end() || !cmd->is_string()) return std::nullopt;
  const auto& name = cmd->get_ref<const std::string&>();
  if (name == "signOut") return SignOutCommand{};
  if (name == "openSettings") return OpenSettingsCommand{};
  if (name == "dragWindow") {
    // Bad fields do not reject the command: a body with x 12, no y and clicks given as text yields
    // 12, -1 and 0.
    return DragWindowCommand{numberOr(body, "x", -1), numberOr(body, "y", -1), wholeNumberOr(body, "clicks", 0)};
  }
  return std::nullopt;
}

bool originOnServer(const std::string& server, const SecurityOrigin& origin) {
  auto own = originOf(server);
  // Testing own first matters, because two empty optionals compare equal: a server without an
  // origin would otherwise match a sender without one.
  return own && own == originOf(origin.protocol, origin.host, origin.port);
}

}  // namespace vesk
