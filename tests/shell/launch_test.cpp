/*
 * Runs launches of the app delegate inside a test application and reads off what the user would
 * meet: windows, alerts, the status item and the activation policy. A test first sets the
 * fixture's inputs, such as arguments, an account, a pending move or prepared alert answers, and
 * then calls launch(), because the launch itself acts on them. Time and posted work move when the
 * test drains or advances the queue, or calls settle(). Later tests check when the app counts as
 * in use, how AppState actions reach the delegate, and that they do nothing once it is gone.
 */
#include "shell/shell_fixture.hpp"

#include "foundation/constants.hpp"
#include "testing/web_view_driver.hpp"

namespace vesk::test {
namespace {

using appkit::ActivationPolicy;

class Launch : public ShellFixture {};

// Covers two ways of being recognised as a login launch: the --background argument, or a service
// name equal to APP_LABEL. The status item is expected in both outcomes; the window and the
// activation policy are what differ.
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
    // value_or evaluates its argument even when xpc holds a name, so the empty() test is needed:
    // two rows have a name and no arguments, and arguments[0] would read past the end.
    SCOPED_TRACE(c.xpc.value_or(c.arguments.empty() ? "plain" : c.arguments[0]));
    arguments = c.arguments;
    xpcServiceName = c.xpc;
    launch();
    EXPECT_EQ(delegate->windows().background(), c.login);
    ASSERT_TRUE(delegate->statusMenu().item());
    EXPECT_EQ(delegate->statusMenu().item()->length(), appkit::squareStatusItemLength);
    EXPECT_EQ(delegate->statusMenu().item()->menu(), delegate->statusMenu().menu());
    EXPECT_FALSE(delegate->statusMenu().menu()->autoenablesItems());
    EXPECT_EQ(app().activationPolicy(), c.login ? ActivationPolicy::accessory : ActivationPolicy::regular);
    EXPECT_EQ(welcomeWindow() != nullptr, !c.login);
    // Several launches share one fixture, so the delegate is dropped and its work settled before
    // the application and the status bar are cleared. Without this a row would start with the
    // previous row's status item and activation policy.
    delegate.reset();
    settle();
    appkit::testing_only::resetApplication();
    appkit::StatusBar::system().removeAll();
  }
}

// An account and a pending move are both set, which in an ordinary launch brings up the offer. The
// empty alert list therefore comes from the --background argument and not from a lack of something
// to offer.
TEST_F(Launch, ALoginLaunchOffersNoMove) {
  signIn();
  needsMove = true;
  arguments = {"--background"};
  launch();
  EXPECT_TRUE(alerts.shown().empty());
  EXPECT_FALSE(webWindow());
}

// The offer depends on the account as well as on needsMove: with the move pending but nobody
// signed in, the launch goes straight to the sign-in window.
TEST_F(Launch, WithoutAnAccountNoMoveIsOfferedAndTheSignInWindowOpens) {
  needsMove = true;
  launch();
  EXPECT_TRUE(alerts.shown().empty());
  ASSERT_TRUE(welcomeWindow());
  EXPECT_TRUE(welcomeWindow()->window()->isVisible());
  EXPECT_FALSE(webWindow());
}

TEST_F(Launch, AnAccountWithoutItsDeviceTokenOpensTheSignInWindow) {
  signIn();
  // Leaves the account in place but takes away its token, a half signed-in state that must lead to
  // the same window as having no account.
  dropDeviceToken();
  launch();
  EXPECT_TRUE(welcomeWindow());
  EXPECT_FALSE(webWindow());
}

TEST_F(Launch, ASignedInLaunchOpensTheWebWindow) {
  signIn();
  launch();
  ASSERT_TRUE(webWindow());
  EXPECT_TRUE(delegate->windows().mainShown());
  EXPECT_TRUE(webWindow()->window()->isVisible());
  EXPECT_FALSE(welcomeWindow());
}

TEST_F(Launch, DecliningTheMoveOpensTheWebWindow) {
  signIn();
  needsMove = true;
  // The answer is prepared before launch(), since the alert is shown and answered during that
  // call.
  alerts.pressButton("Not Now");
  launch();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].messageText, "Move Vesk to Applications?");
  EXPECT_EQ(alerts.shown()[0].informativeText,
            "From your Applications folder it keeps itself up to date and runs sessions on this Mac.");
  EXPECT_EQ(alerts.shown()[0].buttons, (std::vector<std::string>{"Move to Applications", "Not Now"}));
  EXPECT_EQ(moves, 0);
  EXPECT_TRUE(webWindow());
}

TEST_F(Launch, AFailedMoveShowsItsAlertAndOpensNoWindowUntilReopen) {
  signIn();
  needsMove = true;
  moveFails = true;
  alerts.pressButton("Move to Applications");
  launch();
  // The count goes up although the move failed, so it stands for attempts. The first alert is the
  // offer itself, which is why the failure is looked up at index 1.
  EXPECT_EQ(moves, 1);
  ASSERT_EQ(alerts.shown().size(), 2u);
  EXPECT_EQ(alerts.shown()[1].messageText, "Couldn't move Vesk");
  EXPECT_EQ(alerts.shown()[1].informativeText, "the disk is full");
  EXPECT_FALSE(webWindow());
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::regular);

  // After the failed move the app is still running without a window, and a reopen is the way on to
  // the web window.
  app().reopen();
  EXPECT_TRUE(webWindow());
}

// The argument tells the delegate whether a window is visible. Both calls return true, but only
// the one with false opens something, and that also turns the accessory app of a background launch
// into a regular one.
TEST_F(Launch, ReopenOpensAWindowOnlyWhenNoneIsVisible) {
  arguments = {"--background"};
  launch();
  EXPECT_TRUE(delegate->applicationShouldHandleReopen(true));
  EXPECT_FALSE(welcomeWindow());
  EXPECT_TRUE(delegate->applicationShouldHandleReopen(false));
  EXPECT_TRUE(welcomeWindow());
  EXPECT_EQ(app().activationPolicy(), ActivationPolicy::regular);
  EXPECT_FALSE(delegate->applicationShouldTerminateAfterLastWindowClosed());
}

TEST_F(Launch, QuittingInstallsOnlyAStagedUpdateAndDoesNotRelaunch) {
  arguments = {"--background"};
  launch();
  app().terminate();
  // The first quit finds no staged update and must leave the list empty. terminate() returns here,
  // so the same delegate can be asked again with an update in the Ready phase.
  EXPECT_TRUE(installs.empty());
  update = UpdatePhase::Ready{"9.0.0"};
  app().terminate();
  EXPECT_EQ(installs, (std::vector<std::pair<bool, bool>>{{false, false}}));
}

TEST_F(Launch, TheStatusItemIsRefreshedEveryThirtySeconds) {
  arguments = {"--background"};
  launch();
  // Removed is a planted value that a refresh replaces. It is still there after 29 seconds and
  // gone after one more, which places the refresh at 30.
  delegate->statusMenu().setPhase(Removed{"gone"});
  queue().advance(MainQueue::Duration(29));
  settle();
  EXPECT_EQ(delegate->statusMenu().phase(), Phase(Removed{"gone"}));
  queue().advance(MainQueue::Duration(1));
  settle();
  EXPECT_EQ(delegate->statusMenu().phase(), Phase(NotPaired{}));
}

TEST_F(Launch, TheUpdaterAsksTheDelegateWhetherSomethingIsInUse) {
  arguments = {"--background"};
  launch();
  EXPECT_TRUE(delegate->updater()->installNow());
  testing_only::stageSetUp(delegate->signInFlow(), true);
  EXPECT_FALSE(delegate->updater()->installNow());
  // The set-up is switched off again before the delegate goes, so the last false can only come
  // from the delegate's absence: without it to ask, the updater does not install.
  testing_only::stageSetUp(delegate->signInFlow(), false);
  auto updater = delegate->updater();
  delegate.reset();
  settle();
  EXPECT_FALSE(updater->installNow());
}

TEST_F(Launch, InUseFollowsEachOfItsConditions) {
  arguments = {"--background"};
  launch();
  EXPECT_FALSE(delegate->inUse());
  testing_only::stageMainShown(delegate->windows(), true);
  EXPECT_TRUE(delegate->inUse());
  testing_only::stageMainShown(delegate->windows(), false);
  testing_only::stageSignIn(delegate->signInFlow(), true);
  EXPECT_TRUE(delegate->inUse());
  testing_only::stageSignIn(delegate->signInFlow(), false);
  delegate->about();
  EXPECT_TRUE(delegate->inUse());
  delegate->windows().aboutWindow()->close();
  EXPECT_FALSE(delegate->inUse());
}

// Switches one condition on and off while the others rest, so a condition that inUse() stopped
// looking at fails at its own row.
TEST_F(Launch, InUseHoldsForEachOfItsEightConditionsAlone) {
  arguments = {"--background"};
  launch();
  signIn();
  // The background launch opened no window, so one is opened and closed here: the rows need a web
  // window whose page can be driven but which is not visible.
  delegate->open(std::nullopt);
  ASSERT_TRUE(queue().runUntil([&] { return jobsSettled(); }));
  auto web = webWindow();
  web->window()->close();
  queue().drain();
  // The starting point has to be idle, otherwise the EXPECT_TRUE of a row would pass without its
  // condition doing anything.
  ASSERT_FALSE(delegate->inUse()) << "a closed web window without a call";
  WebViewDriver driver(web->web);
  using Capture = MediaCaptureState;
  struct Case {
    const char* name;
    std::function<void()> on, off;
  };
  // The camera row uses muted where the microphone row uses active: a muted capture still counts
  // as in use.
  const std::vector<Case> cases = {
      {"the web window was shown", [&] { testing_only::stageMainShown(delegate->windows(), true); },
       [&] { testing_only::stageMainShown(delegate->windows(), false); }},
      {"the web window is visible",
       [&] {
         // The shown flag is cleared after the window comes to the front, leaving visibility as
         // the reason for inUse().
         web->window()->orderFront();
         testing_only::stageMainShown(delegate->windows(), false);
       },
       [&] { web->window()->orderOut(); }},
      {"the sign-in window is visible", [&] { delegate->showWelcome(std::nullopt); },
       [&] { welcomeWindow()->window()->close(); }},
      {"the About window is visible", [&] { delegate->about(); }, [&] { delegate->windows().aboutWindow()->close(); }},
      {"the Settings window is visible", [&] { delegate->openSettings(); },
       [&] { delegate->windows().settingsWindow()->close(); }},
      {"a sign-in runs", [&] { testing_only::stageSignIn(delegate->signInFlow(), true); },
       [&] { testing_only::stageSignIn(delegate->signInFlow(), false); }},
      {"a set-up runs", [&] { testing_only::stageSetUp(delegate->signInFlow(), true); },
       [&] { testing_only::stageSetUp(delegate->signInFlow(), false); }},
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
    // Closing a window or ending a capture may leave work queued; it is run before the check so
    // that the next row starts idle.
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
  // The empty string stands in when nothing was shown, so a missing alert fails the comparison
  // instead of calling back() on an empty list.
  auto lastAlert = [&] { return alerts.shown().empty() ? std::string() : alerts.shown().back().messageText; };
  auto lastOpened = [&] { return workspace.opened().empty() ? std::string() : workspace.opened().back(); };
  // The rows run in this order on one delegate, so what they record adds up. The checks therefore
  // look at the latest alert or opened item.
  const std::vector<Case> cases = {
      {"checkUpdates", [](AppState& s) { s.checkUpdates(); },
       [&] {
         // A failed ASSERT leaves just this lambda; the loop still goes on to the remaining rows.
         ASSERT_TRUE(delegate->windows().aboutWindow());
         EXPECT_TRUE(delegate->windows().aboutWindow()->isVisible());
         EXPECT_TRUE(queue().runUntil([&] { return server.count("GET", "/api/mac-app") > 0; }));
         delegate->windows().aboutWindow()->close();
       }},
      {"applyUpdate",
       [&](AppState& s) {
         // The update is staged for this call alone and set back to Idle, so later rows do not
         // meet a staged update.
         update = UpdatePhase::Ready{"9.9"};
         s.applyUpdate();
         update = UpdatePhase::Idle{};
       },
       [&] {
         EXPECT_EQ(installs, (std::vector<std::pair<bool, bool>>{{true, false}}));
       }},
      {"setOpenAtLogin", [](AppState& s) { s.setOpenAtLogin(true); },
       [&] { EXPECT_TRUE(std::filesystem::exists(core.paths.appPlist())); }},
      {"runSessions", [](AppState& s) { s.runSessions(); },
       [&] { EXPECT_EQ(delegate->statusMenu().busy(), std::optional<std::string>("Connecting this Mac…")); }},
      {"disconnect", [](AppState& s) { s.disconnect(); }, [&] { EXPECT_EQ(lastAlert(), "Disconnect test-mac?"); }},
      {"restartWorker", [](AppState& s) { s.restartWorker(); },
       [&] {
         // Plants a phase and lets 3 seconds pass: the restart brings a refresh of its own instead
         // of waiting for the thirty-second one.
         delegate->statusMenu().setPhase(Removed{"m"});
         queue().advance(MainQueue::Duration(3));
         settle();
         EXPECT_FALSE(delegate->statusMenu().phase().is<Removed>()) << "refreshed 3 seconds later";
       }},
      {"showLog", [](AppState& s) { s.showLog(); },
       [&] { EXPECT_NE(lastOpened().find("chorvo-worker.log"), std::string::npos); }},
      {"signIn", [](AppState& s) { s.signIn(); }, [&] { EXPECT_TRUE(webWindow()) << "signed in: the web window"; }},
      {"signOut", [](AppState& s) { s.signOut(); }, [&] { EXPECT_EQ(lastAlert(), "Sign out of Vesk?"); }},
      {"openVeskSettings", [](AppState& s) { s.openVeskSettings(); },
       [&] {
         ASSERT_TRUE(webWindow());
         settle();
         EXPECT_TRUE(webWindow()->window()->isVisible());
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
    freeStatusMenu();
  }

  // Held weakly: once the delegate is gone, none of them does anything.
  auto state = delegate->state;
  std::size_t shown = alerts.shown().size(), opened = workspace.opened().size();
  delegate.reset();
  settle();
  // Calls the actions again but leaves out the checks, which dereference the delegate that no
  // longer exists. Counts are compared because the first pass already left alerts and opened items
  // behind.
  for (const Case& c : cases) c.call(*state);
  EXPECT_EQ(alerts.shown().size(), shown);
  EXPECT_EQ(workspace.opened().size(), opened);
}

TEST_F(Launch, TheAppStateActionsReachTheDelegateAndHoldItWeakly) {
  arguments = {"--background"};
  launch();
  delegate->state->openVeskSettings();
  EXPECT_TRUE(welcomeWindow());  // not signed in: the sign-in window
  // Answers the uninstall alert in advance with Cancel, so nothing is removed and the alert count
  // stays a plain measure of whether the delegate was reached.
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

#ifdef VESK_MAIN_QUEUE_CHECKS
// A pool job that reaches what lives on the main queue stops the process, naming
// the entry it called, instead of racing with the queue.
TEST_F(Launch, APoolJobThatCallsWhatLivesOnTheMainQueueStopsTheProcess) {
  // The threadsafe style starts the test binary afresh for the dying statement instead of
  // continuing from a bare fork, which matters because the pool already has threads in this
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  launch();
  struct Case {
    const char* entry;
    const char* file;
    std::function<void(AppDelegate&)> call;
  };
  // Entry and file together form the expected message, as in "draw (...shell/status_menu.cpp:12)
  // was called off the main queue". The two rows named make are told apart by their file.
  const std::vector<Case> cases = {
      {"perform", "shell/app_delegate.cpp", [](AppDelegate& d) { d.perform("about:", nullptr); }},
      {"draw", "shell/status_menu.cpp", [](AppDelegate& d) { d.draw(); }},
      {"openSettings", "shell/window_set.cpp", [](AppDelegate& d) { d.openSettings(); }},
      {"showWelcome", "shell/sign_in_flow.cpp", [](AppDelegate& d) { d.showWelcome(std::nullopt); }},
      {"showLog", "shell/app_actions.cpp", [](AppDelegate& d) { d.showLog(); }},
      {"make", "appkit/window.cpp", [](AppDelegate&) { appkit::Window::make(appkit::makeRect(0, 0, 10, 10), 0); }},
      {"make", "web/web_window.cpp", [this](AppDelegate&) { WebWindow::make(core, server.base()); }},
  };
  for (const Case& c : cases) {
    // The job holds its own copy of the delegate pointer. The predicate that stays false keeps the
    // main queue running while the pool thread makes the call, so the statement does not finish
    // before the process stops.
    EXPECT_DEATH(
        {
          TaskRunner::shared().postTaskAndReply([target = delegate, &c](std::stop_token) { c.call(*target); },
                                                [](Outcome<Done>) {});
          (void)queue().runUntil([] { return false; });
        },
        std::string(c.entry) + " \\(.*" + c.file + ":[0-9]+\\) was called off the main queue")
        << c.file;
  }
}
#endif

}  // namespace
}  // namespace vesk::test
