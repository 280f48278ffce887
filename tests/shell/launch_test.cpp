#include "shell/shell_fixture.hpp"

#include "foundation/constants.hpp"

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
