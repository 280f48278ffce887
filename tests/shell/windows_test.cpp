/*
 * Checks which windows the app opens, reuses and replaces, and how that decides whether it is a
 * regular app or an accessory without a Dock icon. Closing a window is followed up on the main
 * queue, so the tests drain it before they read the policy. That follow-up is also the moment when
 * a staged update may be installed, provided nothing is in use. Tests with a web window first wait
 * for its page to begin loading, because that takes jobs and a request to the fake server.
 */
#include "shell/shell_fixture.hpp"

namespace vesk::test {
namespace {

using appkit::ActivationPolicy;

class Windows : public ShellFixture {
 protected:
  void SetUp() override {
    arguments = {"--background"};
    launch();
  }

  // Waits for the web window's first page (the session trade with the fake).
  void settleWeb() {
    ASSERT_TRUE(queue().runUntil(
        [this] { return jobsSettled() && webWindow() && (webWindow()->web->isLoading() || webWindow()->web->url()); }));
  }
};

TEST_F(Windows, AboutAndSettingsAreMadeOnceAndBringTheAppForward) {
  delegate->about();
  auto about = delegate->windows().aboutWindow();
  ASSERT_TRUE(about);
  EXPECT_EQ(about->title(), "About Vesk");
  EXPECT_EQ(about->contentRect().size.width, 420);
  EXPECT_GE(about->contentRect().size.height, 470);
  EXPECT_TRUE(about->isVisible());
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::regular);
  about->close();
  // The policy changes when the queue runs, not inside close().
  queue().drain();
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::accessory);
  delegate->about();
  // Closing only hides the window; the same one comes back.
  EXPECT_EQ(delegate->windows().aboutWindow(), about);

  delegate->openSettings();
  ASSERT_TRUE(delegate->windows().settingsWindow());
  EXPECT_EQ(delegate->windows().settingsWindow()->title(), "Settings");
  EXPECT_EQ(delegate->windows().settingsWindow()->contentRect().size.width, 480);
  EXPECT_EQ(delegate->windows().settingsWindow()->contentRect().size.height, 620);
  // One watcher for each of the two windows. Opening About a second time must not add a third.
  EXPECT_EQ(delegate->windows().watchers().size(), 2u);
}

TEST_F(Windows, TheAboutWindowGrowsWithWhatItShowsAndKeepsItsWidth) {
  delegate->about();
  auto about = delegate->windows().aboutWindow();
  double plain = about->contentRect().size.height;
  EXPECT_GE(plain, 470);

  // Of the 400 letters the first 40 give way to a sentence, which leaves a message long enough to
  // wrap. With the width fixed at 420, the extra lines have to go into the height.
  update = UpdatePhase::Failed{std::string(400, 'x').replace(0, 40, "the disk image's checksum didn't match ")};
  delegate->draw();
  EXPECT_GT(about->contentRect().size.height, plain);
  EXPECT_EQ(about->contentRect().size.width, 420);

  update = UpdatePhase::Idle{};
  delegate->draw();
  // Going back to a short line must give the first height exactly, so the window doesn't stay
  // tall.
  EXPECT_EQ(about->contentRect().size.height, plain);
}

TEST_F(Windows, OpeningWithoutADeviceTokenShowsTheSignInWindowAndDropsTheRoute) {
  signIn();
  // Drops just the token. What is left isn't enough for the web window, so opening has to lead to
  // the sign-in window.
  dropDeviceToken();
  delegate->open(std::string("#/settings"));
  EXPECT_FALSE(webWindow());
  ASSERT_TRUE(welcomeWindow());
  EXPECT_TRUE(welcomeWindow()->window()->isVisible());
  EXPECT_EQ(welcomeWindow()->model->server.get(), server.base());
}

TEST_F(Windows, TheWebWindowIsReusedForTheSameServer) {
  signIn();
  delegate->open(std::nullopt);
  settleWeb();
  auto first = webWindow();
  EXPECT_TRUE(delegate->windows().mainShown());
  EXPECT_EQ(app().keyWindow(), first->window());
  // The count of session trades is the proof of reuse: a window that loaded its page afresh would
  // have traded again.
  auto trades = server.count("POST", "/api/auth/device");

  delegate->showMain();
  settle();
  EXPECT_EQ(webWindow(), first);
  EXPECT_EQ(server.count("POST", "/api/auth/device"), trades);
}

TEST_F(Windows, AnotherServerReplacesTheWebWindow) {
  auto account = signIn();
  delegate->open(std::nullopt);
  settleWeb();
  auto old = webWindow();
  Account other = account;
  // A different address is all that matters here. The page needn't load for the window to be
  // replaced.
  other.server = "http://127.0.0.1:1";
  delegate->showWeb(other, std::nullopt);
  EXPECT_NE(webWindow(), old);
  EXPECT_FALSE(old->window()->isVisible());
  // The old window closes while the new one is up, and its closing must not be taken for that of
  // the main window.
  EXPECT_TRUE(delegate->windows().mainShown());
  queue().drain();
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::regular);
  webWindow()->window()->close();
  settle();
}

TEST_F(Windows, TheLastWindowClosingMakesTheAppAccessoryUnlessOneStays) {
  signIn();
  delegate->open(std::nullopt);
  settleWeb();
  delegate->openSettings();
  webWindow()->window()->close();
  EXPECT_FALSE(delegate->windows().mainShown());
  // Settings is still open, so the first closing leaves the app regular. The second leaves no
  // window and makes it an accessory.
  queue().drain();
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::regular);
  delegate->windows().settingsWindow()->close();
  queue().drain();
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::accessory);
  settle();
}

TEST_F(Windows, AMiniaturizedWebWindowKeepsTheAppRegular) {
  signIn();
  delegate->open(std::nullopt);
  settleWeb();
  delegate->about();
  // A miniaturized window is off the screen but not closed, and has to count as one that stays.
  webWindow()->window()->miniaturize();
  delegate->windows().aboutWindow()->close();
  queue().drain();
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::regular);
  EXPECT_TRUE(delegate->inUse());
}

TEST_F(Windows, AStagedUpdateIsSwappedInWhenTheLastWindowClosesAndNothingIsInUse) {
  update = UpdatePhase::Ready{"5.0"};
  delegate->about();
  // The staged set-up stands for work under way: the app still turns accessory when About closes,
  // but the update has to wait.
  testing_only::stageSetUp(delegate->signInFlow(), true);
  delegate->windows().aboutWindow()->close();
  queue().drain();
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::accessory);
  EXPECT_TRUE(installs.empty());

  testing_only::stageSetUp(delegate->signInFlow(), false);
  // Ending the set-up doesn't install by itself. It takes another last window closing, hence About
  // once more, and then exactly one install.
  delegate->about();
  delegate->windows().aboutWindow()->close();
  queue().drain();
  EXPECT_EQ(installs, (std::vector<std::pair<bool, bool>>{{true, true}}));
}

TEST_F(Windows, HelpGoesToItsRouteInAnOpenWebWindow) {
  signIn();
  delegate->open(std::nullopt);
  settleWeb();
  delegate->openHelp();
  settle();
  const auto& scripts = webWindow()->web->evaluatedScripts();
  ASSERT_FALSE(scripts.empty());
  // The open page is sent to the help route by a script that sets its hash, so it needn't be
  // loaded again.
  EXPECT_NE(scripts.back().find("location.hash"), std::string::npos);
  EXPECT_NE(scripts.back().find("help"), std::string::npos);
}

TEST_F(Windows, ClosingTheSignInWindowCancelsOnlyASignInUnderWay) {
  delegate->showWelcome(std::nullopt);
  welcomeWindow()->window()->close();
  queue().drain();
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::accessory);

  delegate->showWelcome("Bad things");
  EXPECT_EQ(welcomeWindow()->model->note.get(), std::optional<std::string>("Bad things"));
  welcomeWindow()->signingIn();
  // The window and the flow each keep their own state, so both are staged to look like a sign-in
  // under way.
  testing_only::stageSignIn(delegate->signInFlow(), true);
  welcomeWindow()->window()->close();
  // The cancel happens inside close(), before the queue runs.
  EXPECT_FALSE(delegate->signInFlow().signingIn());
  EXPECT_TRUE(welcomeWindow()->model->phase.get().is<SignInPhase::Idle>());
}

TEST_F(Windows, AFailedMoveFromTheSignInWindowShowsItsAlert) {
  // The move is made to fail, so the app stays where it is and the sign-in window must remain
  // usable behind the alert.
  moveFails = true;
  delegate->showWelcome(std::nullopt);
  welcomeWindow()->model->onMove();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].messageText, "Couldn't move Vesk");
  EXPECT_EQ(alerts.shown()[0].informativeText, "the disk is full");
  EXPECT_TRUE(welcomeWindow()->window()->isVisible());
}

TEST_F(Windows, TheWatcherPassesTheFullScreenQuestionOn) {
  struct Inner : appkit::WindowDelegate {
    int closes = 0;
    void windowWillClose(appkit::Window&) override { ++closes; }
    std::optional<std::uint64_t> willUseFullScreenPresentationOptions(appkit::Window&, std::uint64_t) override {
      return 7;
    }
  };
  auto inner = std::make_shared<Inner>();
  int closed = 0;
  // The watcher stands between a window and its own delegate: it passes calls on to the inner one
  // and also reports each closing through the callback.
  WindowWatcher watcher(inner, [&] { ++closed; });
  auto window = appkit::Window::make(appkit::makeRect(0, 0, 10, 10), appkit::StyleMask::titled);
  EXPECT_EQ(watcher.willUseFullScreenPresentationOptions(*window, 3), std::optional<std::uint64_t>(7));
  watcher.windowWillClose(*window);
  EXPECT_EQ(inner->closes, 1);
  EXPECT_EQ(closed, 1);
  // The watcher doesn't keep the inner delegate alive. Once that has gone, the proposed options
  // come back unchanged, 3 for 3 instead of 7, and closings are still reported.
  inner.reset();
  EXPECT_EQ(watcher.willUseFullScreenPresentationOptions(*window, 3), std::optional<std::uint64_t>(3));
  watcher.windowWillClose(*window);
  EXPECT_EQ(closed, 2);
}

}  // namespace
}  // namespace vesk::test
