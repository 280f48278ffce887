/*
 * Checks how the web window is built, what it tells the page and which script messages it accepts,
 * with a driver playing the engine's part. Tests on the fixture call makeWindow first, since the
 * window member and the driver from page() depend on it, and then feed in titles, links, commits,
 * responses and messages. Results are read from the native window, the web view's record of
 * evaluated scripts, or the fixture's record of sign-outs. The user agent and display rate tests
 * need no window and set up their own scratch folder or feature list.
 */
#include "web/web_window.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/constants.hpp"
#include "web/web_fixture.hpp"

namespace vesk {
namespace {

using nlohmann::json;
using WebWindowTest = test::WebWindowFixture;

TEST_F(WebWindowTest, TheWindowIsBuiltHiddenWithATransparentTitleBar) {
  makeWindow();
  auto shown = window->window();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->styleMask(), 0x800Fu);
  EXPECT_EQ(shown->title(), "Vesk");
  EXPECT_EQ(shown->titleVisibility(), appkit::TitleVisibility::hidden);
  EXPECT_TRUE(shown->titlebarAppearsTransparent());
  EXPECT_EQ(shown->titlebarSeparatorStyle(), appkit::TitlebarSeparatorStyle::none);
  ASSERT_TRUE(shown->toolbar());
  EXPECT_EQ(shown->toolbar()->identifier, "VeskMain");
  EXPECT_EQ(shown->toolbar()->style, appkit::ToolbarStyle::unified);
  EXPECT_EQ(shown->minSize(), (appkit::Size{420, 560}));
  EXPECT_EQ(shown->tabbingMode(), appkit::TabbingMode::disallowed);
  EXPECT_EQ(shown->backing(), appkit::BackingStore::buffered);
  EXPECT_FALSE(shown->deferred());
  // The web view is itself the content view, with no container between them.
  EXPECT_EQ(shown->contentView().get(), window->web.get());
  EXPECT_EQ(shown->frame().size, (appkit::Size{1200, 800}));
  appkit::Rect screen = appkit::Screen::main().visibleFrame();
  EXPECT_EQ(shown->frame().midX(), screen.midX());
  EXPECT_EQ(shown->frame().midY(), screen.midY());
  EXPECT_EQ(shown->frameAutosaveName(), "VeskMain");
  EXPECT_EQ(shown->delegate().get(), window.get());
  EXPECT_FALSE(shown->isVisible());
  EXPECT_TRUE(window->web->dragsItself);
  // Building the window loads nothing: there is no address and no recorded load until something
  // opens a page.
  EXPECT_FALSE(window->web->url());
  EXPECT_TRUE(window->web->loads().empty());
}

TEST_F(WebWindowTest, TheWebViewIsConfiguredForTheServicesPage) {
  makeWindow();
  const auto& web = *window->web;
  const WebViewConfiguration& configuration = web.configuration();
  EXPECT_EQ(configuration.websiteDataStore, WebsiteDataStore::defaultDataStore());
  EXPECT_TRUE(configuration.websiteDataStore->isPersistent());
  EXPECT_EQ(configuration.applicationNameForUserAgent, userAgentName());
  EXPECT_EQ(configuration.mediaTypesRequiringUserActionForPlayback, MediaTypes::none);
  EXPECT_TRUE(configuration.preferences->elementFullscreenEnabled);
  EXPECT_TRUE(configuration.preferences->javaScriptCanOpenWindowsAutomatically);
  // The configuration reaches the view with this feature already off, the same state
  // renderAtDisplayRate leaves behind when it returns true.
  EXPECT_FALSE(configuration.preferences->isEnabled({"PreferPageRenderingUpdatesNear60FPSEnabled"}));
  EXPECT_TRUE(web.allowsBackForwardNavigationGestures);
  EXPECT_TRUE(web.isInspectable);
  EXPECT_EQ(web.navigationDelegate().get(), window.get());
  EXPECT_EQ(web.uiDelegate().get(), window.get());
}

// The second window is made for a different server and still takes the frame of the first, so the
// saved place belongs to the application and not to one address. The first window is closed and
// released before the next is made.
TEST_F(WebWindowTest, TheNextWindowOpensWhereThePersonLeftTheLastOne) {
  makeWindow();
  appkit::Rect moved = appkit::makeRect(40, 60, 900, 700);
  window->window()->setFrame(moved);
  window->close();
  window.reset();
  makeWindow("https://another.example");
  EXPECT_EQ(window->window()->frame(), moved);
}

// The version is read from the bundle's Info.plist at call time. The same path gives 26.0 while
// the bundle is absent and 18.3 once the plist exists; the rest of the string stays the same.
TEST(UserAgentName, CarriesTheBrowsersVersionOrTwentySix) {
  test::ScratchHome home;
  EXPECT_EQ(userAgentName(home.path() / "Safari.app"), std::string("Version/26.0 Safari/605.1.15 VeskMac/") + VERSION);
  std::filesystem::create_directories(home.path() / "Safari.app/Contents");
  std::ofstream(home.path() / "Safari.app/Contents/Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>CFBundleShortVersionString</key><string>18.3</string></dict></plist>\n";
  EXPECT_EQ(userAgentName(home.path() / "Safari.app"), std::string("Version/18.3 Safari/605.1.15 VeskMac/") + VERSION);
  // Linux has no browser bundle there.
  EXPECT_EQ(userAgentName(), std::string("Version/26.0 Safari/605.1.15 VeskMac/") + VERSION);
}

// The result is true only when the feature was really switched off. Preferences are created inside
// each scope, so they meet the engine abilities which that scope pretends to have.
TEST(RenderAtDisplayRate, SwitchesTheFeatureOffWhereTheEngineOffersIt) {
  {
    testing_only::ScopedWebFeatures whole;
    WebPreferences fresh;
    EXPECT_TRUE(WebWindow::renderAtDisplayRate(fresh));
    EXPECT_FALSE(fresh.isEnabled({"PreferPageRenderingUpdatesNear60FPSEnabled"}));
  }
  for (const char* selector :
       {WebPreferences::featuresSelector, WebPreferences::setEnabledSelector, WebPreferences::isEnabledSelector}) {
    // One selector is missing per pass, which shows that each of the three is needed by itself.
    // The call then returns false and leaves the feature on.
    testing_only::ScopedWebFeatures lacking({.missingSelectors = {selector}});
    WebPreferences without;
    EXPECT_FALSE(WebWindow::renderAtDisplayRate(without)) << selector;
    EXPECT_TRUE(without.isEnabled({"PreferPageRenderingUpdatesNear60FPSEnabled"})) << selector;
  }
  // All selectors are present here, but the feature list is empty or names only another key, so
  // there is nothing to switch off.
  for (const std::vector<std::string>& keys : {std::vector<std::string>{}, std::vector<std::string>{"Other"}}) {
    testing_only::ScopedWebFeatures listing({.keys = keys});
    WebPreferences without;
    EXPECT_FALSE(WebWindow::renderAtDisplayRate(without));
  }
}

// The window adds its own options to the proposed ones and keeps those: 0 gives 0xC04, and 1 gives
// 0xC05.
TEST_F(WebWindowTest, FullScreenHidesTheMenuBarAndToolbar) {
  makeWindow();
  EXPECT_EQ(window->willUseFullScreenPresentationOptions(*window->window(), 0), 0xC04u);
  EXPECT_EQ(window->willUseFullScreenPresentationOptions(*window->window(), 1), 0xC05u);
}

TEST_F(WebWindowTest, TheWindowTakesThePagesTitleOrVesk) {
  makeWindow();
  auto driver = page();
  struct Case {
    std::optional<std::string> title;
    std::string shown;
  };
  // Each missing or empty title follows a real one, so a title left over from the step before
  // would fail. Blanks are not trimmed: three spaces are shown as they are.
  for (const Case& c : std::vector<Case>{
           {"Inbox", "Inbox"}, {"", "Vesk"}, {"Sessions", "Sessions"}, {std::nullopt, "Vesk"}, {"   ", "   "}}) {
    driver.setTitle(c.title);
    EXPECT_EQ(window->window()->title(), c.shown) << c.title.value_or("(none)");
  }
}

// The gate looks at both the message and the view's present state. The same fromMain message is
// refused, admitted and refused again as the main view moves between pages.
TEST_F(WebWindowTest, ThePasskeyGateAdmitsOnlyTheMainViewOnTheServer) {
  makeWindow();
  auto driver = page();
  auto popup = driver.openWindow(at("/share"));
  ASSERT_TRUE(popup);
  SecurityOrigin own = WebViewDriver::securityOriginOf(*Url::parse(at("/app")));
  SecurityOrigin foreign = WebViewDriver::securityOriginOf(*Url::parse("https://elsewhere.example/"));
  ScriptMessage fromMain{"veskPasskey", json::object(), FrameInfo{true, own}, window->web};
  ScriptMessage fromPopup{"veskPasskey", json::object(), FrameInfo{true, own}, popup};
  // This message names no view at all, which must not pass for the main one.
  ScriptMessage fromNowhere{"veskPasskey", json::object(), FrameInfo{true, own}, {}};
  // The sending frame, as the engine tells it: a sub-frame, one of another
  // origin, or one it cannot tell, is refused even in the main view.
  ScriptMessage fromFrame{"veskPasskey", json::object(), FrameInfo{false, own}, window->web};
  ScriptMessage fromForeign{"veskPasskey", json::object(), FrameInfo{true, foreign}, window->web};
  ScriptMessage fromUntold{"veskPasskey", json::object(), std::nullopt, window->web};

  EXPECT_FALSE(window->passkeys->allowed(fromMain));  // nothing loaded yet
  driver.clickLink(at("/app"));
  driver.commit();
  EXPECT_TRUE(window->passkeys->allowed(fromMain));
  EXPECT_FALSE(window->passkeys->allowed(fromPopup));
  EXPECT_FALSE(window->passkeys->allowed(fromNowhere));
  EXPECT_FALSE(window->passkeys->allowed(fromFrame));
  EXPECT_FALSE(window->passkeys->allowed(fromForeign));
  EXPECT_FALSE(window->passkeys->allowed(fromUntold));
  EXPECT_EQ(window->passkeys->anchor(), window->window());

  // The offline page replaces the server's page in the same view, so the gate closes although the
  // message still claims the server's origin.
  window->showOffline("offline");
  driver.commit();
  EXPECT_FALSE(window->passkeys->allowed(fromMain));
  driver.clickLink(at("/app"));
  // The link pointed at the server, but the response comes from another host. The address that
  // answered counts, not the one asked for.
  driver.respond(URLResponse{Url::parse("https://elsewhere.example/"), "text/html", 200, {}});
  EXPECT_FALSE(window->passkeys->allowed(fromMain));
}

TEST_F(WebWindowTest, NothingTheEngineKeepsHoldsTheWindow) {
  makeWindow();
  // These strong references keep the engine's side alive past the window. If a delegate, message
  // handler or observer held the window strongly, the weak pointers below would not expire.
  auto controller = window->web->configuration().userContentController;
  auto web = window->web;
  auto shown = window->window();
  std::weak_ptr<PasskeySteps> passkeys = window->passkeys;
  std::weak_ptr<WebWindow> weak = window;
  window.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(passkeys.expired());

  // Messages after the window is gone are dropped, or answered as unavailable.
  WebViewDriver driver(web);
  driver.postMessage("veskMac", {{"cmd", "signOut"}},
                     FrameInfo{true, SecurityOrigin{"http", "127.0.0.1", server.port()}});
  EXPECT_TRUE(signedOut.empty());
  auto reply = driver.postMessage("veskPasskey", {{"kind", "domains"}}, FrameInfo{true, std::nullopt});
  // The first check is that an answer has arrived, the second that it carries a value; both must
  // hold before the last line dereferences them.
  ASSERT_TRUE(*reply);
  ASSERT_TRUE((*reply)->value);
  EXPECT_EQ((*(*reply)->value)["error"], "unavailable");

  // The observers went with it.
  std::size_t scripts = web->evaluatedScripts().size();
  // Full screen and title changes would show up as a new script or a new title if an observer were
  // left.
  shown->toggleFullScreen();
  driver.setTitle("after");
  EXPECT_EQ(web->evaluatedScripts().size(), scripts);
  EXPECT_EQ(shown->title(), "Vesk");
}

TEST_F(WebWindowTest, APopupsFullScreenDoesNotReachTheWindow) {
  makeWindow();
  auto driver = page();
  ASSERT_TRUE(driver.openWindow(at("/share")));
  // Counted after the popup has opened, so that only scripts caused by its full screen change
  // could raise the number.
  std::size_t scripts = window->web->evaluatedScripts().size();
  window->popups().front()->window->toggleFullScreen();
  EXPECT_EQ(window->web->evaluatedScripts().size(), scripts);
}

}  // namespace
}  // namespace vesk
