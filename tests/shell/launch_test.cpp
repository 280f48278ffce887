#include "shell/shell_fixture.hpp"

#include "foundation/constants.hpp"
#include "platform/headless/web_view_driver.hpp"

namespace vesk::test {
namespace {

using appkit::ActivationPolicy;

class Launch : public ShellFixture {};

TEST_F(Launch, ALoginLaunchAddsTheStatusItemButOpensNoWindow) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> xpc;
    bool login;
  };
  const std::vector<Case> cases = {
      {{"--background"}, std::nullopt, true},
      {{}, std::string(APP_LABEL), true},
      {{}, std::string("com.example.other"), false},
      {{"--relaunched"}, std::nullopt, false},
      {{}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xpc.value_or(c.arguments.empty() ? "plain" : c.arguments[0]));
    arguments = c.arguments;
    xpcServiceName = c.xpc;
    launch();
    EXPECT_EQ(delegate->background, c.login);
    ASSERT_TRUE(delegate->item);
    EXPECT_EQ(delegate->item->length(), appkit::squareStatusItemLength);
    EXPECT_EQ(delegate->item->menu(), delegate->menu);
    EXPECT_FALSE(delegate->menu->autoenablesItems());
    EXPECT_EQ(app().activationPolicy(), c.login ? ActivationPolicy::accessory : ActivationPolicy::regular);
    EXPECT_EQ(delegate->welcome != nullptr, !c.login);
    delegate.reset();
    settle();
    app().resetForTesting();
    appkit::StatusBar::system().removeAll();
  }
}

TEST_F(Launch, ALoginLaunchOffersNoMove) {
  signIn();
  needsMove = true;
  arguments = {"--background"};
  launch();
  EXPECT_TRUE(alerts.shown().empty());
  EXPECT_FALSE(delegate->main);
}

TEST_F(Launch, WithoutAnAccountNoMoveIsOfferedAndTheSignInWindowOpens) {
  needsMove = true;
  launch();
  EXPECT_TRUE(alerts.shown().empty());
  ASSERT_TRUE(delegate->welcome);
  EXPECT_TRUE(delegate->welcome->window()->isVisible());
  EXPECT_FALSE(delegate->main);
}

TEST_F(Launch, AnAccountWithoutItsDeviceTokenOpensTheSignInWindow) {
  signIn();
  dropDeviceToken();
  launch();
  EXPECT_TRUE(delegate->welcome);
  EXPECT_FALSE(delegate->main);
}

TEST_F(Launch, ASignedInLaunchOpensTheWebWindow) {
  signIn();
  launch();
  ASSERT_TRUE(delegate->main);
  EXPECT_TRUE(delegate->mainShown);
  EXPECT_TRUE(delegate->main->window()->isVisible());
  EXPECT_FALSE(delegate->welcome);
}

TEST_F(Launch, DecliningTheMoveOpensTheWebWindow) {
  signIn();
  needsMove = true;
  alerts.pressButton("Not Now");
  launch();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].messageText, "Move Vesk to Applications?");
  EXPECT_EQ(alerts.shown()[0].informativeText,
            "From your Applications folder it keeps itself up to date and runs sessions on this Mac.");
  EXPECT_EQ(alerts.shown()[0].buttons, (std::vector<std::string>{"Move to Applications", "Not Now"}));
  EXPECT_EQ(moves, 0);
  EXPECT_TRUE(delegate->main);
}

TEST_F(Launch, AFailedMoveShowsItsAlertAndOpensNoWindowUntilReopen) {
  signIn();
  needsMove = true;
  moveFails = true;
  alerts.pressButton("Move to Applications");
  launch();
  EXPECT_EQ(moves, 1);
  ASSERT_EQ(alerts.shown().size(), 2u);
  EXPECT_EQ(alerts.shown()[1].messageText, "Couldn't move Vesk");
  EXPECT_EQ(alerts.shown()[1].informativeText, "the disk is full");
  EXPECT_FALSE(delegate->main);
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::regular);

  app().reopen();
  EXPECT_TRUE(delegate->main);
}

TEST_F(Launch, ReopenOpensAWindowOnlyWhenNoneIsVisible) {
  arguments = {"--background"};
  launch();
  EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
  EXPECT_FALSE(delegate->welcome);
  EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
  EXPECT_TRUE(delegate->welcome);
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::regular);
  EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(Launch, QuittingInstallsOnlyAStagedUpdateAndDoesNotRelaunch) {
  arguments = {"--background"};
  launch();
  app().terminate();
  EXPECT_TRUE(installs.empty());
  update = UpdatePhase::Ready{"9.0.0"};
  app().terminate();
  EXPECT_EQ(installs, (std::vector<std::pair<bool, bool>>{{false, false}}));
}

TEST_F(Launch, TheStatusItemIsRefreshedEveryThirtySeconds) {
  arguments = {"--background"};
  launch();
  delegate->phase = Removed{"gone"};
  queue().advance(MainQueue::Duration(29));
  settle();
  EXPECT_EQ(delegate->phase, Phase(Removed{"gone"}));
  queue().advance(MainQueue::Duration(1));
  settle();
  EXPECT_EQ(delegate->phase, Phase(NotPaired{}));
}

TEST_F(Launch, TheUpdaterAsksTheDelegateWhetherSomethingIsInUse) {
  arguments = {"--background"};
  launch();
  EXPECT_TRUE(delegate->updater()->installNow());
  delegate->settingUp = true;
  EXPECT_FALSE(delegate->updater()->installNow());
  delegate->settingUp = false;
  auto updater = delegate->updater();
  delegate.reset();
  settle();
  EXPECT_FALSE(updater->installNow());
}

TEST_F(Launch, InUseFollowsEachOfItsConditions) {
  arguments = {"--background"};
  launch();
  EXPECT_FALSE(delegate->inUse());
  delegate->mainShown = true;
  EXPECT_TRUE(delegate->inUse());
  delegate->mainShown = false;
  delegate->signInTask = std::stop_source();
  EXPECT_TRUE(delegate->inUse());
  delegate->signInTask.reset();
  delegate->about();
  EXPECT_TRUE(delegate->inUse());
  delegate->aboutWindow->close();
  EXPECT_FALSE(delegate->inUse());
}

TEST_F(Launch, InUseHoldsForEachOfItsEightConditionsAlone) {
  arguments = {"--background"};
  launch();
  signIn();
  delegate->open(std::nullopt);
  ASSERT_TRUE(queue().runUntil([&] { return jobsSettled(); }));
  auto web = delegate->main;
  web->window()->close();
  queue().drain();
  ASSERT_FALSE(delegate->inUse()) << "a closed web window without a call";
  WebViewDriver driver(web->web);
  using Capture = MediaCaptureState;
  struct Case {
    const char* name;
    std::function<void()> on, off;
  };
  const std::vector<Case> cases = {
      {"the web window was shown", [&] { delegate->mainShown = true; }, [&] { delegate->mainShown = false; }},
      {"the web window is visible",
       [&] {
         web->window()->orderFront();
         delegate->mainShown = false;
       },
       [&] { web->window()->orderOut(); }},
      {"the sign-in window is visible", [&] { delegate->showWelcome(std::nullopt); },
       [&] { delegate->welcome->window()->close(); }},
      {"the About window is visible", [&] { delegate->about(); }, [&] { delegate->aboutWindow->close(); }},
      {"the Settings window is visible", [&] { delegate->openSettings(); },
       [&] { delegate->settingsWindow->close(); }},
      {"a sign-in runs", [&] { delegate->signInTask = std::stop_source(); }, [&] { delegate->signInTask.reset(); }},
      {"a set-up runs", [&] { delegate->settingUp = true; }, [&] { delegate->settingUp = false; }},
      {"the page captures the microphone", [&] { driver.setCaptureState(Capture::active, Capture::none); },
       [&] { driver.setCaptureState(Capture::none, Capture::none); }},
      {"the page captures the camera", [&] { driver.setCaptureState(Capture::none, Capture::muted); },
       [&] { driver.setCaptureState(Capture::none, Capture::none); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.on();
    EXPECT_TRUE(delegate->inUse());
    c.off();
    queue().drain();
    settle();
    EXPECT_FALSE(delegate->inUse());
  }
}

TEST_F(Launch, EachAppStateActionReachesItsOperation) {
  arguments = {"--background"};
  launch();
  acknowledgementsFile = home.path() / "Acknowledgements.txt";
  struct Case {
    const char* name;
    std::function<void(AppState&)> call;
    std::function<void()> check;
  };
  auto lastAlert = [&] { return alerts.shown().empty() ? std::string() : alerts.shown().back().messageText; };
  auto lastOpened = [&] { return workspace.opened().empty() ? std::string() : workspace.opened().back(); };
  const std::vector<Case> cases = {
      {"checkUpdates", [](AppState& s) { s.checkUpdates(); },
       [&] {
         ASSERT_TRUE(delegate->aboutWindow);
         EXPECT_TRUE(delegate->aboutWindow->isVisible());
         EXPECT_TRUE(queue().runUntil([&] { return server.count("GET", "/api/mac-app") > 0; }));
         delegate->aboutWindow->close();
       }},
      {"applyUpdate",
       [&](AppState& s) {
         update = UpdatePhase::Ready{"9.9"};
         s.applyUpdate();
         update = UpdatePhase::Idle{};
       },
       [&] { EXPECT_EQ(installs, (std::vector<std::pair<bool, bool>>{{true, false}})); }},
      {"setOpenAtLogin", [](AppState& s) { s.setOpenAtLogin(true); },
       [&] { EXPECT_TRUE(std::filesystem::exists(core.paths.appPlist())); }},
      {"runSessions", [](AppState& s) { s.runSessions(); },
       [&] { EXPECT_EQ(delegate->busy, std::optional<std::string>("Connecting this Mac…")); }},
      {"disconnect", [](AppState& s) { s.disconnect(); }, [&] { EXPECT_EQ(lastAlert(), "Disconnect test-mac?"); }},
      {"restartWorker", [](AppState& s) { s.restartWorker(); },
       [&] {
         delegate->phase = Removed{"m"};
         queue().advance(MainQueue::Duration(3));
         settle();
         EXPECT_FALSE(delegate->phase.is<Removed>()) << "refreshed 3 seconds later";
       }},
      {"showLog", [](AppState& s) { s.showLog(); },
       [&] { EXPECT_NE(lastOpened().find("chorvo-worker.log"), std::string::npos); }},
      {"signIn", [](AppState& s) { s.signIn(); }, [&] { EXPECT_TRUE(delegate->main) << "signed in: the web window"; }},
      {"signOut", [](AppState& s) { s.signOut(); }, [&] { EXPECT_EQ(lastAlert(), "Sign out of Vesk?"); }},
      {"openVeskSettings", [](AppState& s) { s.openVeskSettings(); },
       [&] {
         ASSERT_TRUE(delegate->main);
         settle();
         EXPECT_TRUE(delegate->main->window()->isVisible());
       }},
      {"acknowledgements", [](AppState& s) { s.acknowledgements(); },
       [&] { EXPECT_NE(lastOpened().find("Acknowledgements.txt"), std::string::npos); }},
      {"uninstall", [](AppState& s) { s.uninstall(); }, [&] { EXPECT_EQ(lastAlert(), "Uninstall Vesk?"); }},
  };
  signIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.call(*delegate->state);
    c.check();
    settle();
    delegate->busy.reset();
  }

  // Held weakly: once the delegate is gone, none of them does anything.
  auto state = delegate->state;
  std::size_t shown = alerts.shown().size(), opened = workspace.opened().size();
  delegate.reset();
  settle();
  for (const Case& c : cases) c.call(*state);
  EXPECT_EQ(alerts.shown().size(), shown);
  EXPECT_EQ(workspace.opened().size(), opened);
}

TEST_F(Launch, TheAppStateActionsReachTheDelegateAndHoldItWeakly) {
  arguments = {"--background"};
  launch();
  delegate->state->openVeskSettings();
  EXPECT_TRUE(delegate->welcome);  // not signed in: the sign-in window
  alerts.pressButton("Cancel");
  delegate->state->uninstall();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].messageText, "Uninstall Vesk?");
  auto state = delegate->state;
  delegate.reset();
  settle();
  state->uninstall();
  state->signIn();
  EXPECT_EQ(alerts.shown().size(), 1u);
}

}  // namespace
}  // namespace vesk::test
