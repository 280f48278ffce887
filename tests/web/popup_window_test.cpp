/*
 * Opens, redirects and closes popups through a WebViewDriver and checks which ones the owning
 * window then lists, and which addresses reach the system instead. The fixture makes one main
 * window for each test and drives its view; a popup's view gets a driver of its own, so a test can
 * commit, click or close inside it. A load stays provisional until commit(). The workspace fake
 * records what was opened outside, so most tests check both that record and window->popups().
 */
#include "web/popup_window.hpp"

#include <gtest/gtest.h>

#include "web/web_fixture.hpp"

namespace vesk {
namespace {

class Popups : public test::WebWindowFixture {
 protected:
  void SetUp() override {
    makeWindow();
    driver.emplace(window->web);
  }

  // A wrong count fails the test but doesn't stop it, so an empty list gives null instead of
  // calling front() on nothing.
  std::shared_ptr<PopupWindow> only() {
    EXPECT_EQ(window->popups().size(), 1u);
    return window->popups().empty() ? nullptr : window->popups().front();
  }

  // Bound to the view that SetUp() made. A test that calls makeWindow() again must drive the new
  // view itself.
  std::optional<WebViewDriver> driver;
};

TEST_F(Popups, AServerPageOpensASmallWindowInFront) {
  auto opened = driver->openWindow(at("/share"));
  ASSERT_TRUE(opened);
  auto popup = only();
  ASSERT_TRUE(popup);
  EXPECT_EQ(popup->web, opened);
  EXPECT_FALSE(popup->blank);
  auto shown = popup->window;
  // 760 by 720 is the size when the page asks for none; the next test asks for 400 by 300 and gets
  // it.
  EXPECT_EQ(shown->contentRect().size, (appkit::Size{760, 720}));
  EXPECT_EQ(opened->frame().size, (appkit::Size{760, 720}));
  EXPECT_EQ(shown->title(), "Vesk");
  EXPECT_TRUE(shown->isVisible());
  EXPECT_TRUE(shown->isKeyWindow());
  EXPECT_FALSE(shown->isReleasedWhenClosed());
  EXPECT_EQ(shown->frame().midX(), appkit::Screen::main().visibleFrame().midX());
  EXPECT_EQ(shown->contentView(), opened);
  // The two delegates differ on purpose: requests for windows and downloads reach the owner, while
  // the popup itself judges where its page may go.
  EXPECT_EQ(opened->uiDelegate().get(), window.get());
  EXPECT_EQ(opened->navigationDelegate().get(), popup.get());
  EXPECT_EQ(opened->configuration().userContentController, window->web->configuration().userContentController);
  EXPECT_EQ(WebViewDriver(opened).provisionalURL()->toString(), at("/share"));

  // Its title stays "Vesk" whatever the page says.
  WebViewDriver(opened).commit();
  WebViewDriver(opened).setTitle("Shared");
  EXPECT_EQ(shown->title(), "Vesk");
}

TEST_F(Popups, TheFeaturesSizeTheWindow) {
  ASSERT_TRUE(driver->openWindow(at("/share"), WindowFeatures{400, 300}));
  EXPECT_EQ(only()->window->contentRect().size, (appkit::Size{400, 300}));
}

// Scheme and host ignore case and 443 is the default port of https, so all three spellings name
// one server. Compared as plain text, the clicked link would count as foreign, close the blank
// popup and leave an entry in workspace.opened().
TEST_F(Popups, AServerInCapitalsWithItsDefaultPortOpensItsOwnPages) {
  makeWindow("https://Vesk.Example:443");
  WebViewDriver page(window->web);
  ASSERT_TRUE(page.openWindow("https://vesk.example/share"));
  auto blank = page.openWindow("about:blank");
  ASSERT_TRUE(blank);
  WebViewDriver(blank).clickLink("https://VESK.example/doc");
  EXPECT_EQ(window->popups().size(), 2u);
  EXPECT_TRUE(workspace.opened().empty());
}

// No call here yields a view. Of the five addresses the person asks for, the https and mailto ones
// go to the system; tel, ftp and the unreadable one are dropped.
TEST_F(Popups, OutsideAddressesGoToTheSystemOrNowhere) {
  EXPECT_FALSE(driver->openWindow("https://elsewhere.example/x"));
  EXPECT_FALSE(driver->openWindow("mailto:a@b.example"));
  EXPECT_FALSE(driver->openWindow("tel:+15555550100"));
  EXPECT_FALSE(driver->openWindow("ftp://files.example/"));
  EXPECT_FALSE(driver->openWindow("not a url"));
  // Only the person hands an address to the system.
  EXPECT_FALSE(driver->openWindow("https://elsewhere.example/by-script", {}, FrameInfo{true, std::nullopt}, false));
  EXPECT_FALSE(driver->openWindow("mailto:b@b.example", {}, FrameInfo{true, std::nullopt}, false));
  EXPECT_TRUE(window->popups().empty());
  EXPECT_EQ(workspace.opened(), (std::vector<std::string>{"https://elsewhere.example/x", "mailto:a@b.example"}));
}

TEST_F(Popups, ABlankPopupSentOffTheServerClosesAndOpensTheAddressOutside) {
  auto opened = driver->openWindow("about:blank");
  ASSERT_TRUE(opened);
  auto popup = only();
  EXPECT_TRUE(popup->blank);
  std::weak_ptr<PopupWindow> weak = popup;
  // The local strong pointer has to go first, or the weak one could never expire and show that the
  // window let go of its popup.
  popup.reset();
  WebViewDriver blank(opened);
  blank.commit();
  blank.clickLink("https://elsewhere.example/pay");
  EXPECT_TRUE(window->popups().empty());
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(workspace.opened(), std::vector<std::string>{"https://elsewhere.example/pay"});
  EXPECT_EQ(blank.actionDecisions().back(), NavigationActionPolicy::cancel);
}

TEST_F(Popups, ABlankPopupSentToTheServerStays) {
  auto opened = driver->openWindow("about:blank");
  WebViewDriver blank(opened);
  blank.commit();
  // A subframe's load doesn't settle where the popup belongs, so it stays blank until its main
  // frame is sent somewhere.
  blank.clickLink("about:srcdoc", WebViewDriver::Target::subFrame);
  EXPECT_TRUE(only()->blank);
  blank.clickLink(at("/share"));
  ASSERT_EQ(window->popups().size(), 1u);
  EXPECT_FALSE(only()->blank);
  EXPECT_EQ(blank.provisionalURL()->toString(), at("/share"));
  EXPECT_TRUE(workspace.opened().empty());
}

TEST_F(Popups, ABlankPopupWhoseOwnerIsGoneClosesAtItsFirstPage) {
  auto opened = driver->openWindow("about:blank");
  // This pointer keeps the popup alive after its owner has gone. With no owner left, even the
  // server's own address closes it and opens outside.
  auto popup = only();
  window->close();
  window.reset();
  WebViewDriver blank(opened);
  blank.clickLink("http://127.0.0.1:" + std::to_string(server.port()) + "/share");
  EXPECT_FALSE(popup->window->isVisible());
  EXPECT_EQ(workspace.opened().size(), 1u);
}

// Unlike a blank popup, one opened on a server page may follow a foreign link in place: nothing is
// cancelled or handed to the system.
TEST_F(Popups, APopupThatStartedOnTheServerGoesAnywhere) {
  auto opened = driver->openWindow(at("/share"));
  WebViewDriver share(opened);
  share.commit();
  share.clickLink("https://elsewhere.example/docs");
  EXPECT_EQ(share.provisionalURL()->toString(), "https://elsewhere.example/docs");
  EXPECT_TRUE(workspace.opened().empty());
  EXPECT_EQ(window->popups().size(), 1u);
}

TEST_F(Popups, ClosingByButtonOrByThePageRemovesThePopup) {
  auto first = driver->openWindow(at("/a"));
  auto second = driver->openWindow(at("/b"));
  ASSERT_EQ(window->popups().size(), 2u);
  window->popups().front()->window->performClose();
  ASSERT_EQ(window->popups().size(), 1u);
  EXPECT_EQ(window->popups().front()->web, second);

  window->showWindow();
  // The main view isn't a popup, so its request must change neither the list nor the main window.
  driver->closeWindow();  // the main page's window.close()
  EXPECT_EQ(window->popups().size(), 1u);
  EXPECT_TRUE(window->window()->isVisible());

  WebViewDriver(second).closeWindow();
  EXPECT_TRUE(window->popups().empty());
  // Passes whether the closed popup's view has lost its window or still has a hidden one.
  EXPECT_FALSE(second->window() && second->window()->isVisible());
}

TEST_F(Popups, APopupsOwnWindowsAndDownloadsBelongToTheOwner) {
  auto opened = driver->openWindow(at("/share"));
  WebViewDriver share(opened);
  // A popup's popup is listed beside its opener, not under it, because both views have the main
  // window as UI delegate.
  auto nested = share.openWindow(at("/nested"));
  ASSERT_TRUE(nested);
  EXPECT_EQ(window->popups().size(), 2u);
  EXPECT_EQ(nested->uiDelegate().get(), window.get());

  share.commit();
  share.clickLink(at("/file.zip"), WebViewDriver::Target::mainFrame, true);
  ASSERT_TRUE(share.lastDownload());
  EXPECT_EQ(share.lastDownload()->delegate().get(), window.get());
}

}  // namespace
}  // namespace vesk
