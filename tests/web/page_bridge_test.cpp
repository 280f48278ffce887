/*
 * Exercises the bridge between a web page and its window from both ends. Table-driven tests check
 * the functions that build script text, read message bodies and compare origins, while the fixture
 * tests drive a whole window. In those, a press goes to the view with mouseDown, a message is then
 * posted through the driver, and the results are read from the window's drag count and zoom state
 * or from the fixture's counters. The press has to come first, because a drag request is matched
 * against it, and the clock and button state in input decide whether it still counts. Presses use
 * window coordinates with y growing upward; messages use CSS pixels with y growing downward.
 */
#include "web/page_bridge.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/constants.hpp"
#include "web/web_fixture.hpp"
#include "web/web_helpers.hpp"

namespace vesk {
namespace {

using nlohmann::json;

// Escaping the slash matters because an HTML parser ends a script element at its closing tag even
// inside a string literal. U+2028 and U+2029 are escaped since older JavaScript treats them as
// line ends, which would break the literal. Text that isn't valid UTF-8, like the lone ff byte,
// gives an empty literal instead of a failure.
TEST(JsString, WritesAScriptLiteralThatCannotCloseAScriptElement) {
  struct Case {
    std::string text, literal;
  };
  for (const Case& c : std::vector<Case>{
           {"a\"b", "\"a\\\"b\""},
           {"", "\"\""},
           {"</script>", "\"<\\/script>\""},
           {"back\\slash", "\"back\\\\slash\""},
           {"line\nbreak\ttab", "\"line\\nbreak\\ttab\""},
           {"caf\u00e9 \u2026", "\"caf\u00e9 \u2026\""},
           {"#/settings", "\"#\\/settings\""},
           {std::string("bad \xff byte"), "\"\""},
           {"lines\u2028and\u2029paragraphs", "\"lines\\u2028and\\u2029paragraphs\""},
       }) {
    EXPECT_EQ(jsString(c.text), c.literal) << c.text;
    EXPECT_EQ(jsString(c.text).find("</"), std::string::npos);
  }
}

// The strip height is kept from 28 to 120 and is otherwise 52; the range is tested before
// rounding, so 27.5 falls back although it would round to 28. The second number is the zoom
// button's edge plus 14, rounded: 66.5 gives 80.5 and so 81, and 199.4 gives 213. An edge of 0 or
// of 200 gives 80.
TEST(ChromeMetrics, FallBackOutsideTheirRangesAndRoundHalvesUp) {
  struct Case {
    double strip, zoomEdge;
    ChromeMetrics metrics;
  };
  for (const Case& c : std::vector<Case>{
           {52, 66.5, {52, 81}},
           {27.5, 60, {52, 74}},
           {0, 60, {52, 74}},
           {28, 60, {28, 74}},
           {28.4, 60, {28, 74}},
           {28.5, 60, {29, 74}},
           {120, 60, {120, 74}},
           {120.2, 60, {52, 74}},
           {52, 0, {52, 80}},
           {52, 200, {52, 80}},
           {52, 199.4, {52, 213}},
       }) {
    EXPECT_EQ(chromeMetricsFor(c.strip, c.zoomEdge), c.metrics) << c.strip << " " << c.zoomEdge;
  }
}

// Sizes are divided by the page zoom, because the engine multiplies CSS pixels by it again: 52 /
// 1.1 is 47.27 CSS pixels, which cover 52 points on screen.
TEST(ChromeScript, SendsCssPixelsAtTheZoomWithTheFullScreenState) {
  EXPECT_EQ(cssPixels(52), "52.0px");
  EXPECT_EQ(cssPixels(52 / 1.1), "47.272727272727266px");
  std::string zoomed = chromeScript({52, 80}, 1.1, false);
  EXPECT_NE(zoomed.find("\"--mac-titlebar-h\", \"47.272727272727266px\""), std::string::npos);
  EXPECT_NE(zoomed.find("\"--mac-lights-w\", \"72.72727272727272px\""), std::string::npos);
  EXPECT_NE(zoomed.find("removeAttribute(\"data-mac-fullscreen\")"), std::string::npos);
  std::string full = chromeScript({52, 80}, 1.0, true);
  EXPECT_NE(full.find("\"52.0px\""), std::string::npos);
  EXPECT_NE(full.find("setAttribute(\"data-mac-fullscreen\", \"\")"), std::string::npos);
  // The lookup of the marker that bridgeScript sets has to stand before the first size; placed
  // after it, the lookup could no longer hold the sizes back.
  EXPECT_LT(full.find("hasAttribute(\"data-mac-chrome\")"), full.find("--mac-titlebar-h"));
}

TEST(BridgeScript, PublishesTheBridgeOnlyOnTheServersOriginAndChromeOnlyWithoutOpener) {
  std::string script = bridgeScript("http://127.0.0.1:8787/ignored", "2.252.0", {52, 88});
  // Finds a text that must be in the script and returns its position, so that the comparisons
  // below can check the order of statements. A missing text is reported here by its own words, and
  // the test goes on.
  auto at = [&](const std::string& text) {
    auto found = script.find(text);
    EXPECT_NE(found, std::string::npos) << text;
    return found;
  };
  // The path of the server address is dropped, and the escaped slashes show that the origin went
  // through jsString. The second condition ends the script where VeskMac already exists, so a
  // repeated run doesn't define it again.
  std::size_t originTest = at("location.origin !== \"http:\\/\\/127.0.0.1:8787\" || \"VeskMac\" in window) return;");
  std::size_t define = at("Object.defineProperty(window, \"VeskMac\", {value: Object.freeze({");
  at("version: \"2.252.0\"");
  at("post({cmd: \"signOut\"})");
  at("post({cmd: \"openSettings\"})");
  at("window.webkit.messageHandlers.veskMac.postMessage(message)");
  // This return stands between the bridge object and the chrome: a page with an opener on the
  // server's origin gets VeskMac but neither the title bar sizes nor the mousedown listener.
  std::size_t opener = at("if (window.opener) return;");
  std::size_t chrome = at("root.setAttribute(\"data-mac-chrome\", \"\");");
  at("\"--mac-titlebar-h\", \"52px\"");
  at("\"--mac-lights-w\", \"88px\"");
  std::size_t listener = at("window.addEventListener(\"mousedown\", function (event) {");
  // The true registers the listener for the capture phase, so it sees a press before handlers on
  // the elements inside the window's document do.
  at("}, true);");
  at("post({cmd: \"dragWindow\", x: event.clientX, y: event.clientY, clicks: event.detail});");
  EXPECT_LT(originTest, define);
  EXPECT_LT(define, opener);
  EXPECT_LT(opener, chrome);
  EXPECT_LT(chrome, listener);

  // The press tests run in the order given, the default action cancelled last.
  std::vector<std::size_t> order = {
      at("event.button !== 0 || event.ctrlKey || event.metaKey || event.altKey || event.shiftKey"),
      at("root.hasAttribute(\"data-mac-fullscreen\")"),
      at("parseFloat(root.style.getPropertyValue(\"--mac-titlebar-h\")) || 0"),
      at("event.clientY >= strip"),
      at("!(target instanceof Element) || !target.closest(row) || target.closest(own)"),
      at("style.cursor !== \"auto\" && style.cursor !== \"default\""),
      at("style.webkitUserSelect || style.userSelect"),
      at("event.preventDefault();"),
  };
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  // Both selector lists go into the script as literals. A press counts when its target lies within
  // a match of row and not within a match of own, so a button in a header keeps its press.
  at("var row = " + jsString(bridgeRowSelectors) + ";");
  at("var own = " + jsString(bridgeOwnSelectors()) + ";");
  // Looks at the whole script, including the parts that don't pass through jsString.
  EXPECT_EQ(script.find("</"), std::string::npos);
}

// An engine reports location.origin with a lower-case host, without a path and without the
// scheme's default port, so the server address has to be brought to that form before the texts are
// compared. Port 443 disappears from an https address, while 8443 stays. Without this, a server
// entered as Vesk.Example would never match its own pages.
TEST(BridgeScript, TestsThePagesOriginInTheEnginesForm) {
  struct Case {
    std::string server, origin;
  };
  for (const Case& c : std::vector<Case>{
           {"https://vesk.example", "https://vesk.example"},
           {"https://Vesk.Example", "https://vesk.example"},
           {"https://vesk.example:443", "https://vesk.example"},
           {"https://vesk.example:8443/x", "https://vesk.example:8443"},
           {"http://[::1]:8787", "http://[::1]:8787"},
           {"not a url", "not a url"},  // never a page's origin
       }) {
    std::string script = bridgeScript(c.server, "1.0", {52, 80});
    EXPECT_NE(script.find("location.origin !== " + jsString(c.origin) + " ||"), std::string::npos) << c.server;
  }
}

TEST(BridgeScript, SelectorListsAreTheFixedOnes) {
  EXPECT_STREQ(bridgeRowSelectors,
               "[data-sidebar-head], [data-nav-rail], [data-ws-strip], [data-view-header], header, [data-window-drag]");
  std::string own = bridgeOwnSelectors();
  EXPECT_TRUE(own.starts_with("a[href], button, input, textarea, select, label, summary, video, audio, iframe, "));
  EXPECT_TRUE(
      own.ends_with(", [draggable=true], [contenteditable]:not([contenteditable=false]), [data-selectable], "
                    "[data-no-window-drag]"));
  // Counts selectors as commas plus one, which holds as long as no selector contains a comma
  // itself, as a list inside :is() would. A selector added to the list needs this number raised.
  EXPECT_EQ(std::count(own.begin(), own.end(), ',') + 1, 28);
}

TEST(BridgeMessages, ReadOnlyTheThreeCommandsWithTheirFields) {
  EXPECT_FALSE(readBridgeCommand(json::array({"signOut"})));
  EXPECT_FALSE(readBridgeCommand(json("signOut")));
  EXPECT_FALSE(readBridgeCommand(json::object()));
  EXPECT_FALSE(readBridgeCommand({{"cmd", 1}}));
  EXPECT_FALSE(readBridgeCommand({{"cmd", "quit"}}));
  EXPECT_TRUE(std::holds_alternative<SignOutCommand>(*readBridgeCommand({{"cmd", "signOut"}})));
  EXPECT_TRUE(std::holds_alternative<OpenSettingsCommand>(*readBridgeCommand({{"cmd", "openSettings"}})));

  struct Case {
    json body;
    double x, y;
    int clicks;
  };
  // A coordinate that is missing, not a number or not finite becomes -1. Clicks must be a whole
  // number that fits an int: 2.0 is read as 2, while 1.5 and 1e12 become 0. A negative whole
  // number passes through as it is, so -1 clicks stays -1.
  for (const Case& c : std::vector<Case>{
           {{{"cmd", "dragWindow"}, {"x", 12.5}, {"y", 3}, {"clicks", 2}}, 12.5, 3, 2},
           {{{"cmd", "dragWindow"}}, -1, -1, 0},
           {{{"cmd", "dragWindow"}, {"x", "5"}, {"y", true}, {"clicks", "1"}}, -1, -1, 0},
           {{{"cmd", "dragWindow"}, {"x", 0}, {"y", 0}, {"clicks", 2.0}}, 0, 0, 2},
           {{{"cmd", "dragWindow"}, {"x", 0}, {"y", 0}, {"clicks", 1.5}}, 0, 0, 0},
           {{{"cmd", "dragWindow"}, {"x", 0}, {"y", 0}, {"clicks", 1e12}}, 0, 0, 0},
           {{{"cmd", "dragWindow"}, {"x", 0}, {"y", 0}, {"clicks", -1}}, 0, 0, -1},
           {{{"cmd", "dragWindow"}, {"x", INFINITY}, {"y", NAN}, {"clicks", 1}}, -1, -1, 1},
       }) {
    auto command = readBridgeCommand(c.body);
    // Stops the test before the next line dereferences an empty result.
    ASSERT_TRUE(command) << c.body;
    const auto& drag = std::get<DragWindowCommand>(*command);
    EXPECT_EQ(drag.x, c.x) << c.body;
    EXPECT_EQ(drag.y, c.y) << c.body;
    EXPECT_EQ(drag.clicks, c.clicks) << c.body;
  }
}

// Port 0 in a security origin stands for the scheme's default, so it equals 443 for https and 80
// for http but not 8443. Case is ignored on both sides, and an IPv6 host matches with or without
// its brackets. The host must be equal as a whole: a subdomain isn't the server, and a server text
// without a scheme matches nothing.
TEST(SecurityOrigins, MatchTheServerCanonically) {
  struct Case {
    std::string server;
    SecurityOrigin origin;
    bool same;
  };
  for (const Case& c : std::vector<Case>{
           {"https://vesk.example", {"https", "vesk.example", 0}, true},
           {"https://vesk.example", {"https", "vesk.example", 443}, true},
           {"https://vesk.example:443", {"https", "vesk.example", 0}, true},
           {"https://vesk.example:8443", {"https", "vesk.example", 0}, false},
           {"https://vesk.example:8443", {"https", "vesk.example", 8443}, true},
           {"https://vesk.example", {"http", "vesk.example", 0}, false},
           {"https://vesk.example", {"https", "app.vesk.example", 0}, false},
           {"https://vesk.example", {"https", "VESK.example", 0}, true},
           {"https://Vesk.Example", {"https", "vesk.example", 0}, true},
           {"HTTPS://vesk.example:443", {"https", "vesk.example", 0}, true},
           {"https://Vesk.Example:443", {"https", "vesk.example", 443}, true},
           {"https://vesk.example", {"https", "", 0}, false},
           {"http://127.0.0.1:8787", {"http", "127.0.0.1", 8787}, true},
           {"http://127.0.0.1:8787", {"http", "127.0.0.1", 0}, false},
           {"http://127.0.0.1", {"http", "127.0.0.1", 80}, true},
           {"http://[::1]:8787", {"http", "::1", 8787}, true},
           {"http://[::1]:8787", {"http", "[::1]", 8787}, true},
           {"vesk.example", {"https", "vesk.example", 0}, false},
       }) {
    EXPECT_EQ(originOnServer(c.server, c.origin), c.same)
        << c.server << " " << c.origin.protocol << "://" << c.origin.host << ":" << c.origin.port;
  }
}

// The bridge and the title bar of a real window.
class PageBridge : public test::WebWindowFixture {
 protected:
  // The driver works on the window's web view, so the window has to be made first. Each test then
  // starts with the server's /app page committed.
  void SetUp() override {
    makeWindow();
    driver.emplace(window->web);
    driver->clickLink(at("/app"));
    driver->commit();
  }

  SecurityOrigin own() const { return {"http", "127.0.0.1", server.port()}; }
  // Leaving the origin out, or passing std::nullopt, gives the server's own origin here. A frame
  // whose origin is unknown therefore has to be built as a FrameInfo directly.
  FrameInfo mainFrame(std::optional<SecurityOrigin> origin = std::nullopt) const {
    return FrameInfo{true, origin.value_or(own())};
  }

  // A press in window coordinates, as the view gets it now.
  MouseEvent press(double x, double y, int clicks = 1) { return MouseEvent{{x, y}, clicks, 100.0, window->window()}; }

  // Posts from the server's main frame, so the frame check passes and the outcome depends on the
  // press, the clock and the buttons.
  void postDrag(double x, double y, int clicks) {
    driver->postMessage("veskMac", {{"cmd", "dragWindow"}, {"x", x}, {"y", y}, {"clicks", clicks}}, mainFrame());
  }

  // Empty until SetUp fills it, since there is no web view to drive before the window exists.
  std::optional<WebViewDriver> driver;
};

TEST_F(PageBridge, TheWindowInstallsTheScriptAndBothHandlers) {
  const auto& controller = *window->web->configuration().userContentController;
  ASSERT_EQ(controller.userScripts().size(), 1u);
  const UserScript& script = controller.userScripts()[0];
  EXPECT_EQ(script.injectionTime, UserScriptInjectionTime::atDocumentStart);
  EXPECT_TRUE(script.forMainFrameOnly);
  // Script and handler have to share the page's own world; in an isolated world, the page's code
  // would not see the VeskMac object the script defines.
  EXPECT_EQ(script.world, ContentWorld::page);
  ChromeMetrics metrics = WebWindow::chromeMetrics(*window->window());
  EXPECT_EQ(metrics.bar, 52);
  EXPECT_EQ(script.source, bridgeScript(server.base(), VERSION, metrics));
  EXPECT_TRUE(controller.hasHandler(ContentWorld::page, "veskMac"));

  // The passkey bridge answers under its own name.
  auto reply = driver->postMessage("veskPasskey", {{"kind", "domains"}}, mainFrame());
  // First that an answer came at all, then that it carries a value. Each check also guards the
  // dereference after it.
  ASSERT_TRUE(*reply);
  ASSERT_TRUE((*reply)->value);
  EXPECT_FALSE((*reply)->error);
}

TEST_F(PageBridge, CommandsCountOnlyFromTheServersMainFrame) {
  // Both commands are seen to work before the refused ones are sent. Without that, unchanged
  // counters below could also mean that the handler does nothing.
  driver->postMessage("veskMac", {{"cmd", "signOut"}}, mainFrame());
  driver->postMessage("veskMac", {{"cmd", "openSettings"}}, mainFrame());
  ASSERT_EQ(signedOut.size(), 1u);
  EXPECT_EQ(signedOut[0], std::nullopt);
  EXPECT_EQ(settingsOpened, 1);

  SecurityOrigin otherPort = own();
  // Same scheme and host with a port one higher: sharing the machine isn't enough to count as the
  // server.
  otherPort.port += 1;
  for (const std::optional<FrameInfo>& frame : std::vector<std::optional<FrameInfo>>{
           FrameInfo{false, own()},                                      // an iframe of the server
           FrameInfo{true, SecurityOrigin{"https", "evil.example", 0}},  // another site
           FrameInfo{true, otherPort},                                   // another port of the host
           FrameInfo{true, std::nullopt},                                // an origin that can't be told
           std::nullopt,
       }) {
    driver->postMessage("veskMac", {{"cmd", "signOut"}}, frame);
    driver->postMessage("veskMac", {{"cmd", "openSettings"}}, frame);
  }
  // Now the frame is right and the body is wrong: a bare string, then an object with an unknown
  // command.
  driver->postMessage("veskMac", "signOut", mainFrame());
  driver->postMessage("veskMac", {{"cmd", "reload"}}, mainFrame());
  EXPECT_EQ(signedOut.size(), 1u);
  EXPECT_EQ(settingsOpened, 1);
}

// A popup's page is no part of the window, whatever it shows: a blank popup
// shares its opener's origin, so a frame of another origin could script it.
TEST_F(PageBridge, APopupReachesNoneOfTheWindowsCommands) {
  auto popup = driver->openWindow(at("/share"));
  ASSERT_TRUE(popup);
  WebViewDriver popupPage(popup);
  // Everything a drag needs is in place: a press in the strip, the button still down, 0.2 seconds
  // gone by and a frame that names the server's own origin. What differs is the view that posts
  // the message, so the refusal has to come from there.
  window->web->dragsItself = false;
  input.setUptime(100.2);
  input.setPressedMouseButtons(1);
  window->web->mouseDown(press(300, 790));
  popupPage.postMessage("veskMac", {{"cmd", "dragWindow"}, {"x", 300}, {"y", 10}, {"clicks", 1}}, mainFrame());
  EXPECT_EQ(window->window()->dragCount(), 0);
  popupPage.postMessage("veskMac", {{"cmd", "openSettings"}}, mainFrame());
  popupPage.postMessage("veskMac", {{"cmd", "signOut"}}, mainFrame());
  EXPECT_EQ(settingsOpened, 0);
  EXPECT_TRUE(signedOut.empty());
}

// A drag needs a press in the strip of the same window, less than a second old, with the button
// still down, the same click count and nearly the same point. Each refused case changes one of
// these and leaves the others as they are.
TEST_F(PageBridge, ADragRequestMovesTheWindowOnlyForTheLivePressThatCausedIt) {
  struct Case {
    const char* what;
    double pressX, pressY;
    int pressClicks;
    double age;
    unsigned buttons;
    double zoom;
    double askX, askY;
    int askClicks;
    int drags;
  };
  // The window is 800 high and its strip 52: presses at y 748 and up are in it;
  // y 790 in the window is 10 from the top of the view.
  for (const Case& c : std::vector<Case>{
           {"the press itself", 300, 790, 1, 0.5, 1, 1.0, 300, 10, 1, 1},
           {"within 4 CSS pixels", 300, 790, 1, 0.5, 1, 1.0, 303.9, 13.9, 1, 1},
           {"4 CSS pixels away", 300, 790, 1, 0.5, 1, 1.0, 304, 10, 1, 0},
           {"at zoom 2", 300, 790, 1, 0.5, 1, 2.0, 150, 5, 1, 1},
           {"at zoom 2, unscaled point", 300, 790, 1, 0.5, 1, 2.0, 300, 10, 1, 0},
           {"button released", 300, 790, 1, 0.5, 0, 1.0, 300, 10, 1, 0},
           {"a second old", 300, 790, 1, 1.0, 1, 1.0, 300, 10, 1, 0},
           {"another click count", 300, 790, 1, 0.5, 1, 1.0, 300, 10, 2, 0},
           {"below the strip", 300, 700, 1, 0.5, 1, 1.0, 300, 100, 1, 0},
           {"a triple click", 300, 790, 3, 0.5, 1, 1.0, 300, 10, 3, 0},
       }) {
    // The window is shared by the cases and its drag count keeps growing, so each case compares
    // with the count from before.
    int before = window->window()->dragCount();
    window->web->dragsItself = false;
    window->web->setPageZoom(c.zoom);
    window->web->mouseDown(press(c.pressX, c.pressY, c.pressClicks));
    // The press carries the time 100.0, so the clock is set to that plus the age. It has to be set
    // before the request is posted, which is when the age is judged.
    input.setUptime(100.0 + c.age);
    input.setPressedMouseButtons(c.buttons);
    postDrag(c.askX, c.askY, c.askClicks);
    EXPECT_EQ(window->window()->dragCount() - before, c.drags) << c.what;
    // Catches a request that was refused as a drag but taken for a double click, as the triple
    // click could be.
    EXPECT_FALSE(window->window()->isZoomed()) << c.what;
  }
}

// A single press with the button up is refused, but a double click starts no drag that would need
// a held button. By the time its message arrives, the button may well have been released.
TEST_F(PageBridge, ADoubleClickRequestActsLikeTheTitleBarEvenAfterRelease) {
  window->web->dragsItself = false;
  window->web->mouseDown(press(300, 790, 2));
  input.setUptime(100.3);
  input.setPressedMouseButtons(0);
  postDrag(300, 10, 2);
  EXPECT_TRUE(window->window()->isZoomed());
  EXPECT_EQ(window->window()->dragCount(), 0);
}

TEST_F(PageBridge, ARequestWithoutAPressOrFromAnotherWindowsPressDoesNothing) {
  input.setUptime(100.1);
  input.setPressedMouseButtons(1);
  // Clock and button would allow a drag, but no press has reached the view yet.
  postDrag(300, 10, 1);
  EXPECT_EQ(window->window()->dragCount(), 0);

  // The other window has the same size and style, so the press point lies in its strip too, and
  // the window it belongs to is the difference.
  auto other = appkit::Window::make(appkit::makeRect(0, 0, 1200, 800), window->window()->styleMask());
  window->web->dragsItself = false;
  window->web->mouseDown(MouseEvent{{300, 790}, 1, 100.0, other});
  postDrag(300, 10, 1);
  EXPECT_EQ(window->window()->dragCount(), 0);
  EXPECT_EQ(other->dragCount(), 0);
}

// With dragsItself set, the view handles presses in the strip: one click drags, two act like a
// title bar. With it cleared, the same press goes to the page, which then has to ask for the drag.
TEST_F(PageBridge, TheViewMovesTheWindowItselfOffTheServersPages) {
  auto& web = *window->web;
  web.dragsItself = true;
  web.mouseDown(press(300, 790));
  EXPECT_EQ(window->window()->dragCount(), 1);
  web.mouseDown(press(300, 790, 2));
  EXPECT_TRUE(window->window()->isZoomed());
  web.mouseDown(press(300, 700));
  // One press out of three: the two in the strip were kept from the page, and the one at y 700
  // lies below it.
  EXPECT_EQ(web.pressesToPage(), 1);
  ASSERT_TRUE(web.lastMouseDown);
  EXPECT_EQ(web.lastMouseDown->locationInWindow.y, 700);

  web.dragsItself = false;
  web.mouseDown(press(300, 790));
  EXPECT_EQ(web.pressesToPage(), 2);
  EXPECT_EQ(window->window()->dragCount(), 1);
}

// The strip starts at y 748, so 760 is inside and 740 is not. A missing event is answered with
// false. In full screen there is no strip, so even a press at 790 goes to the page, with
// dragsItself set or not.
TEST_F(PageBridge, TheStripTakesTheFirstClickButNotInFullScreen) {
  auto& web = *window->web;
  EXPECT_TRUE(web.acceptsFirstMouse(press(10, 760)));
  EXPECT_FALSE(web.acceptsFirstMouse(press(10, 740)));
  EXPECT_FALSE(web.acceptsFirstMouse(std::nullopt));
  window->window()->toggleFullScreen();
  EXPECT_FALSE(web.inBar(press(10, 790)));
  EXPECT_FALSE(web.acceptsFirstMouse(press(10, 790)));
  web.dragsItself = true;
  web.mouseDown(press(10, 790));
  EXPECT_EQ(window->window()->dragCount(), 0);
  EXPECT_EQ(web.pressesToPage(), 1);
}

TEST_F(PageBridge, FullScreenChangesAndZoomResendTheChrome) {
  // A reference to the view's growing list, so the later checks see new scripts without asking
  // again.
  auto& scripts = window->web->evaluatedScripts();
  std::size_t before = scripts.size();
  window->window()->toggleFullScreen();
  ASSERT_EQ(scripts.size(), before + 1);
  EXPECT_NE(scripts.back().find("setAttribute(\"data-mac-fullscreen\""), std::string::npos);
  window->window()->toggleFullScreen();
  ASSERT_EQ(scripts.size(), before + 3);  // when leaving begins and when it has ended
  EXPECT_NE(scripts[before + 1].find("removeAttribute(\"data-mac-fullscreen\")"), std::string::npos);
  EXPECT_NE(scripts[before + 2].find("removeAttribute(\"data-mac-fullscreen\")"), std::string::npos);

  window->setPageZoom(1.1);
  EXPECT_EQ(scripts.back(), chromeScript(WebWindow::chromeMetrics(*window->window()), 1.1, false));
  // A zoom of 0.01 is raised to 0.1, and the script must use the raised value; the sizes would
  // otherwise be divided by a zoom the page doesn't have.
  window->setPageZoom(0.01);
  EXPECT_EQ(scripts.back(), chromeScript(WebWindow::chromeMetrics(*window->window()), 0.1, false));
}

// The named action wins whenever it is present: None does nothing although the older setting says
// miniaturize, and Minimize works although that setting is off. The older setting decides when the
// action is absent: true miniaturizes, false zooms.
TEST(TitleBarDoubleClick, FollowsThePersonsSetting) {
  struct Case {
    std::optional<std::string> action;
    bool miniaturizeSetting;
    bool miniaturized, zoomed;
  };
  for (const Case& c : std::vector<Case>{
           {"Fill", false, false, true},
           {"Maximize", false, false, true},
           {"None", true, false, false},
           {"Minimize", false, true, false},
           {std::nullopt, true, true, false},
           {std::nullopt, false, false, true},
       }) {
    auto& defaults = UserDefaults::standard();
    // The defaults are one object for the whole process. Without this reset, the action of an
    // earlier case would still be there in the cases that need it absent; the reset after the loop
    // keeps the settings from reaching other tests.
    testing_only::reset(defaults);
    if (c.action) defaults.set("AppleActionOnDoubleClick", *c.action);
    defaults.set("AppleMiniaturizeOnDoubleClick", c.miniaturizeSetting);
    auto window = appkit::Window::make(appkit::makeRect(0, 0, 600, 400), appkit::StyleMask::titled |
                                                                             appkit::StyleMask::miniaturizable |
                                                                             appkit::StyleMask::resizable);
    titleBarDoubleClick(*window);
    EXPECT_EQ(window->isMiniaturized(), c.miniaturized) << c.action.value_or("(absent)");
    EXPECT_EQ(window->isZoomed(), c.zoomed) << c.action.value_or("(absent)");
  }
  testing_only::reset(UserDefaults::standard());
}

}  // namespace
}  // namespace vesk
