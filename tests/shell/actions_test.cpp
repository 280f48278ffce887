/*
 * Runs the menu and window actions of a launched application delegate against a fake server and
 * checks what a person would see. A test sets the stage (account, pairing, server answers), queues
 * the buttons that will answer coming alerts, calls an action on the delegate, then lets
 * background work finish with settle(). The results are read from state shared through the
 * fixture: the alerts shown, the status menu's busy text and phase, the recorded trash and
 * terminate calls, and the server's request counts. The order matters: button presses are queued
 * before the action that asks, and busy texts are checked before settle(), which lets the
 * operation end and clear them.
 */
#include "shell/shell_fixture.hpp"

#include "core/installer.hpp"
#include "foundation/keychain.hpp"
#include "foundation/state.hpp"
#include "testing/alert_driver.hpp"
#include "testing/web_view_driver.hpp"

#include <fstream>
#include <future>
#include <iterator>

namespace vesk::test {
namespace {

class Actions : public ShellFixture {
 protected:
  void SetUp() override {
    arguments = {"--background"};
    launch();
  }
  // Needs at least one shown alert, since back() on an empty list is undefined; tests assert the
  // number of alerts first where none might have come.
  const appkit::AlertDriver::Shown& lastAlert() { return alerts.shown().back(); }

  // This Mac paired to a server that cannot be reached.
  void pairedUnreachable() {
    // The name saved here is the one the disconnect question uses later ("Disconnect studio?").
    State paired;
    paired.server = "http://127.0.0.1:1";
    paired.name = "studio";
    // A failed ASSERT returns from this helper alone, not from the calling test, so the test would
    // go on without the Keychain entry below.
    ASSERT_NO_THROW(paired.save(core.paths));
    // The worker's token is filed under an account derived from the server address, so it has to
    // use the same address as the saved state.
    Keychain::save("vwt1.worker", keychainAccount(paired.server), KEYCHAIN_SERVICE);
  }
};

TEST_F(Actions, RunSessionsWithoutAnAccountOpensTheSignInWindow) {
  delegate->runSessions();
  EXPECT_TRUE(welcomeWindow());
  EXPECT_FALSE(delegate->statusMenu().busy());
}

TEST_F(Actions, RunSessionsDoesNothingWhileBusyOrSettingUp) {
  signIn();
  // Plays an operation already under way. The text must survive runSessions() unchanged, which
  // shows that the call neither replaced nor cleared it.
  delegate->statusMenu().hold("Disconnecting…");
  delegate->runSessions();
  EXPECT_EQ(delegate->statusMenu().busy(), std::optional<std::string>("Disconnecting…"));
  // Frees the menu so that the second half depends on the set-up flag alone.
  freeStatusMenu();
  testing_only::stageSetUp(delegate->signInFlow(), true);
  delegate->runSessions();
  EXPECT_FALSE(delegate->statusMenu().busy());
  // Covers both calls: neither the busy menu nor the running set-up let a pairing request through.
  EXPECT_EQ(server.count("POST", "/api/worker/pair/device"), 0u);
}

TEST_F(Actions, ASuccessfulPairingShowsConnectingUntilTheRefreshThreeSecondsLater) {
  signIn();
  server.setWorkerName("studio");
  delegate->runSessions();
  settle();
  // The streamed operands are evaluated only when the assertion fails, and then there is an alert
  // for lastAlert() to return.
  ASSERT_TRUE(alerts.shown().empty()) << lastAlert().messageText << ": " << lastAlert().informativeText;
  EXPECT_FALSE(delegate->statusMenu().busy());
  // The operation has ended, so busy() is empty, yet the phase still says connecting: the two are
  // separate, and the phase waits for the later refresh.
  EXPECT_EQ(delegate->statusMenu().phase(), Phase(Connecting{"Connected as studio: starting…"}));
  EXPECT_TRUE(delegate->statusMenu().item()->button()->appearsDisabled());
  // Moves the test's queue forward by three seconds instead of sleeping, which makes the delayed
  // refresh due.
  queue().advance(MainQueue::Duration(3));
  settle();
  EXPECT_TRUE(delegate->statusMenu().phase().is<Connected>());
}

TEST_F(Actions, APairingRefusedWith403ShowsTheNote) {
  signIn();
  server.setMayHaveServers(false);
  delegate->runSessions();
  // Checked before settle(): the busy text is set within the call itself, not when the server
  // answers.
  EXPECT_EQ(delegate->statusMenu().busy(), std::optional<std::string>("Connecting this Mac…"));
  settle();
  EXPECT_FALSE(delegate->statusMenu().busy());
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(lastAlert().messageText, "This Mac can't be a server yet");
  EXPECT_EQ(lastAlert().informativeText,
            "Your account can't have servers of its own: ask the admin to turn on Their own servers for you.");
}

TEST_F(Actions, APairingRefusedWith401SignsThePersonOut) {
  signIn();
  server.on("POST", "/api/worker/pair/device", Answer::error(401, "no such device"));
  delegate->runSessions();
  settle();
  // For a 401 the explanation goes into the sign-in window's note instead of an alert.
  EXPECT_TRUE(alerts.shown().empty());
  EXPECT_FALSE(core.account());
  ASSERT_TRUE(welcomeWindow());
  EXPECT_EQ(welcomeWindow()->model->note.get(),
            std::optional<std::string>("This Mac's sign-in was removed. Sign in again."));
}

TEST_F(Actions, APairingThatFailsOtherwiseShowsTheError) {
  signIn();
  // A 500 stands for failures other than 401 and 403, which have handling of their own.
  server.on("POST", "/api/worker/pair/device", Answer::error(500, "broken"));
  delegate->runSessions();
  settle();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(lastAlert().messageText, "Couldn't make this Mac a server");
  EXPECT_FALSE(lastAlert().informativeText.empty());
  EXPECT_FALSE(delegate->statusMenu().busy());
}

TEST_F(Actions, DisconnectNamesThisMacWithoutAStateFileAndRedrawsOnCancel) {
  // Emptied by hand so that items found after the cancel can only come from a redraw.
  delegate->statusMenu().menu()->removeAllItems();
  alerts.pressButton("Cancel");
  delegate->disconnect();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(lastAlert().messageText, "Disconnect this Mac?");
  EXPECT_EQ(lastAlert().buttons, (std::vector<std::string>{"Disconnect", "Cancel"}));
  EXPECT_FALSE(delegate->statusMenu().menu()->items().empty());
  EXPECT_FALSE(delegate->statusMenu().busy());
}

TEST_F(Actions, AnUnreachableServerOffersToDisconnectHere) {
  signIn();
  pairedUnreachable();
  // The presses answer the alerts in order: the first confirms the disconnect, the second answers
  // the question that follows when the server can't be reached.
  alerts.pressButton("Disconnect");
  alerts.pressButton("Do it here");
  delegate->disconnect();
  EXPECT_EQ(delegate->statusMenu().busy(), std::optional<std::string>("Disconnecting…"));
  settle();
  ASSERT_EQ(alerts.shown().size(), 2u);
  EXPECT_EQ(alerts.shown()[0].messageText, "Disconnect studio?");
  EXPECT_EQ(lastAlert().messageText, "The server can't be reached");
  // Looks for the closing part only, because the text before it gives the reason for the failure,
  // which may vary.
  EXPECT_NE(lastAlert().informativeText.find(
                "\n\nDo it on this Mac anyway? The server keeps the machine, offline, until you remove it in the app."),
            std::string::npos);
  EXPECT_FALSE(delegate->statusMenu().busy());
  // The forced disconnect removed the local state although the server was not told.
  EXPECT_FALSE(State::load(core.paths));
}

TEST_F(Actions, CancellingDoItHereLeavesThisMacPairedAndRedraws) {
  signIn();
  pairedUnreachable();
  alerts.pressButton("Disconnect");
  alerts.pressButton("Cancel");
  delegate->disconnect();
  settle();
  ASSERT_EQ(alerts.shown().size(), 2u);
  EXPECT_EQ(lastAlert().messageText, "The server can't be reached");
  EXPECT_FALSE(delegate->statusMenu().busy());
  // Cancelling the second question must leave the saved pairing in place; the first "Disconnect"
  // alone is not enough to remove it while the server is out of reach.
  EXPECT_TRUE(State::load(core.paths)) << "nothing forced";
  EXPECT_TRUE(delegate->statusMenu().phase().is<Offline>()) << "refreshed";
}

TEST_F(Actions, DoingTheUninstallHere) {
  struct Case {
    const char* name;
    bool forcedFails;
    bool quits;
  };
  // With forcedFails false the app quits, one bundle is trashed and the state is gone; with true
  // the terminate count stays, nothing is trashed and the state remains.
  for (const Case& c : {Case{"the forced uninstall succeeds", false, true}, Case{"it fails too", true, false}}) {
    SCOPED_TRACE(c.name);
    signIn();
    // Repeated for each case, since the first one removes the saved state.
    pairedUnreachable();
    forcedFails = c.forcedFails;
    trashed.clear();
    alerts.pressButton("Uninstall");
    alerts.pressButton("Do it here");
    // Alerts and terminate calls add up over the cases, so each case compares with the counts
    // taken before it.
    std::size_t before = alerts.shown().size();
    int terminated = app().terminateCount();
    delegate->uninstall();
    settle();
    EXPECT_EQ(lastAlert().messageText, "The server can't be reached");
    EXPECT_EQ(app().terminateCount() - terminated, c.quits ? 1 : 0);
    EXPECT_EQ(trashed.size(), c.quits ? 1u : 0u);
    EXPECT_FALSE(delegate->statusMenu().busy());
    EXPECT_EQ(State::load(core.paths).has_value(), c.forcedFails);
    // The two are the confirmation and the offer to do it here.
    EXPECT_EQ(alerts.shown().size() - before, 2u) << "no alert for the forced uninstall's own failure";
  }
}

TEST_F(Actions, AnOperationEndingLeavesAnotherOperationsBusyAlone) {
  auto account = signIn();
  struct Case {
    const char* name;
    std::function<void()> start;
    // Tells the loop how to let the operation go on: by releasing the held server answer, or by
    // fulfilling the gate's promise.
    bool atTheServer = false;  // held there, else at the gate
  };
  // Holds the disconnect's operation until the other operation has taken the menu.
  auto gate = std::make_shared<std::promise<void>>();
  // The lambdas capture gate by reference, so each start() uses the promise made for its own case
  // in the loop below, not the one that existed when this table was built.
  const std::vector<Case> cases = {
      {"a disconnect that succeeds",
       [&] {
         // The shared future is copied into the operation, which keeps the promise's shared state
         // alive while it waits and lets the lambda be copied.
         auto opened = gate->get_future().share();
         delegate->run("Disconnecting…", [opened] { opened.wait(); });
       }},
      {"a disconnect that fails",
       [&] {
         auto opened = gate->get_future().share();
         delegate->run("Disconnecting…", [opened] {
           opened.wait();
           throw Error("no route to host");
         });
       }},
      {"a set-up from the sign-in window",
       [&] {
         // The held answer keeps the request open until release(); being a 500, it then makes the
         // operation end in failure.
         server.once("POST", "/api/worker/pair/device", Answer::error(500, "later").held());
         delegate->setUpThisMac(account);
       },
       true},
      {"a pairing from the menu",
       [&] {
         server.once("POST", "/api/worker/pair/device", Answer::error(500, "later").held());
         delegate->runSessions();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A promise can be fulfilled and can hand out its future only once, so each case needs a new
    // one.
    gate = std::make_shared<std::promise<void>>();
    std::size_t before = alerts.shown().size();
    delegate->showWelcome(std::nullopt);
    c.start();
    ASSERT_TRUE(delegate->statusMenu().busy());
    delegate->statusMenu().hold("Uninstalling…");  // another operation took the menu meanwhile
    // An empty menu makes the redraw visible: the ending operation must still redraw it, though it
    // may not clear the other one's busy text.
    delegate->statusMenu().menu()->removeAllItems();
    if (c.atTheServer) {
      // The request must have reached the server before release(), or there would be nothing held
      // to let go.
      ASSERT_TRUE(server.waitForHolding(1));
      server.release();
    } else {
      gate->set_value();
    }
    settle();
    EXPECT_EQ(delegate->statusMenu().busy(), std::optional<std::string>("Uninstalling…"));
    EXPECT_FALSE(delegate->signInFlow().settingUp());
    EXPECT_FALSE(delegate->statusMenu().menu()->items().empty()) << "redrawn";
    // A failing operation may show an alert of its own, so only this case's alerts are searched,
    // and only for the one that must not appear.
    for (std::size_t i = before; i < alerts.shown().size(); ++i)
      EXPECT_NE(alerts.shown()[i].messageText, "The server can't be reached");
    // The "Uninstalling…" hold is still in place here; left there, it would keep runSessions() in
    // a later case from starting.
    freeStatusMenu();
  }
}

TEST_F(Actions, CancellingTheUninstallDoesNothingAndAnotherInstallIsNamed) {
  // A worker's plist and name without a saved State stand for a server set up by command, which
  // the question must name and promise to leave alone.
  Installer::writePlist({{"Label", std::string("com.chorvo.worker")}}, core.paths.workerPlist());
  Installer::writeName("cli-box", core.paths);
  alerts.pressButton("Cancel");
  delegate->uninstall();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(lastAlert().informativeText,
            "You're signed out here and Vesk goes to the Trash. This Mac's server (cli-box), joined with a "
            "command, stays as it is: its worker, its code and Quorral.");
  EXPECT_FALSE(delegate->statusMenu().busy());
  EXPECT_EQ(app().terminateCount(), 0);
}

TEST_F(Actions, AConfirmedUninstallTrashesTheBundleAndQuits) {
  signIn();
  alerts.pressButton("Uninstall");
  delegate->uninstall();
  EXPECT_EQ(delegate->statusMenu().busy(), std::optional<std::string>("Uninstalling…"));
  settle();
  EXPECT_FALSE(core.account());
  EXPECT_EQ(trashed, (std::vector<std::filesystem::path>{home.path() / "Applications" / "Vesk.app"}));
  EXPECT_EQ(app().terminateCount(), 1);
  EXPECT_FALSE(delegate->statusMenu().busy());
}

TEST_F(Actions, ASignOutAsksFirst) {
  // Nobody is signed in yet, so there is nothing to ask.
  delegate->signOutFromMenu();
  EXPECT_TRUE(alerts.shown().empty());
  signIn();
  alerts.pressButton("Sign Out");
  delegate->signOutFromMenu();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(lastAlert().messageText, "Sign out of Vesk?");
  EXPECT_EQ(lastAlert().buttons, (std::vector<std::string>{"Sign Out", "Cancel"}));
  settle();
  EXPECT_FALSE(core.account());
  // A sign-out the person chose leaves no note, unlike one forced by a 401.
  EXPECT_EQ(welcomeWindow()->model->note.get(), std::nullopt);
  EXPECT_FALSE(welcomeWindow()->model->working.get());
}

TEST_F(Actions, ApplyUpdateByPhase) {
  update = UpdatePhase::Ready{"2.0"};
  delegate->applyUpdate();
  EXPECT_EQ(installs, (std::vector<std::pair<bool, bool>>{{true, false}}));

  update = UpdatePhase::Manual{"2.0"};
  delegate->applyUpdate();
  ASSERT_FALSE(workspace.opened().empty());
  EXPECT_EQ(workspace.opened().back(), server.base() + "/download/mac");

  // After a failed update the action opens the About window and asks the server about the app
  // again.
  update = UpdatePhase::Failed{"x"};
  delegate->applyUpdate();
  ASSERT_TRUE(delegate->windows().aboutWindow());
  EXPECT_TRUE(delegate->windows().aboutWindow()->isVisible());
  settle();
  // Runs the queue until the request has arrived, as the About window can be visible before that.
  ASSERT_TRUE(queue().runUntil([&] { return server.count("GET", "/api/mac-app") > 0; }));
}

TEST_F(Actions, OpenAtLoginWritesTheAgentAndRedraws) {
  delegate->setOpenAtLogin(true);
  EXPECT_TRUE(std::filesystem::exists(core.paths.appPlist()));
  EXPECT_TRUE(delegate->state->openAtLogin.get());
  delegate->setOpenAtLogin(false);
  EXPECT_FALSE(delegate->state->openAtLogin.get());
  EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(Actions, OpenAtLoginThatCannotBeWrittenShowsWhyAndTheSwitchStays) {
  // A file where the agents' folder should be: the plist cannot be written.
  std::filesystem::create_directories(core.paths.appPlist().parent_path().parent_path());
  // The folder above exists by now, so this creates a plain file in the place of the agents'
  // folder.
  std::ofstream(core.paths.appPlist().parent_path()) << "in the way";
  delegate->setOpenAtLogin(true);
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(lastAlert().messageText, "Couldn't change it");
  EXPECT_FALSE(lastAlert().informativeText.empty());
  // The switch shows what was really stored, not what was asked for.
  EXPECT_FALSE(delegate->state->openAtLogin.get());
}

TEST_F(Actions, TheTrashAtTheEndOfAnUninstall) {
  struct Case {
    const char* name;
    std::filesystem::path bundle;
    bool trashFails;
    // How many bundles must reach the Trash: 0 both for a folder that is no app bundle and for a
    // Trash that refuses.
    std::size_t trashed;
    std::optional<std::string> alert;
  };
  const std::filesystem::path inApplications = home.path() / "Applications" / "Vesk.app";
  const std::vector<Case> cases = {
      {"an app bundle goes to the Trash", inApplications, false, 1, std::nullopt},
      {"a plain folder is never trashed", home.path() / "build", false, 0, std::nullopt},
      {"a Trash that refuses is shown before quitting", inApplications, true, 0, "Vesk couldn't go to the Trash"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bundle = c.bundle;
    trashFails = c.trashFails;
    trashed.clear();
    std::size_t before = alerts.shown().size();
    make();
    int terminated = app().terminateCount();
    delegate->trashAndQuit();
    EXPECT_EQ(trashed.size(), c.trashed);
    // Quitting does not depend on the Trash: each case terminates exactly once, also when the move
    // failed.
    EXPECT_EQ(app().terminateCount() - terminated, 1);
    if (!c.alert) {
      EXPECT_EQ(alerts.shown().size(), before);
      continue;
    }
    ASSERT_EQ(alerts.shown().size(), before + 1);
    EXPECT_EQ(lastAlert().messageText, *c.alert);
    EXPECT_NE(lastAlert().informativeText.find("the Trash is on another volume"), std::string::npos);
    EXPECT_NE(lastAlert().informativeText.find(c.bundle.string()), std::string::npos);
    std::ifstream log(logFile());
    // The extra parentheses keep this from being parsed as a function declaration; the string
    // takes the whole log.
    std::string lines((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(lines.find("couldn't move " + c.bundle.string() + " to the Trash"), std::string::npos);
  }
}

TEST_F(Actions, OpeningFilesAndPages) {
  delegate->showLog();
  ASSERT_EQ(workspace.opened().size(), 1u);
  EXPECT_EQ(workspace.opened()[0].rfind("file://", 0), 0u);
  EXPECT_NE(workspace.opened()[0].find("chorvo-worker.log"), std::string::npos);

  delegate->acknowledgements();
  EXPECT_EQ(workspace.opened().size(), 1u);  // no resource: nothing
  acknowledgementsFile = home.path() / "Acknowledgements.txt";
  delegate->acknowledgements();
  EXPECT_EQ(workspace.opened().size(), 2u);

  delegate->getClaude();
  EXPECT_EQ(workspace.opened().back(), "https://www.anthropic.com/claude-code");
}

TEST_F(Actions, QuitTerminates) {
  delegate->perform("quit", nullptr);
  EXPECT_EQ(app().terminateCount(), 1);
}

TEST_F(Actions, WebCommandsReachTheWebWindowAndNeedOne) {
  // Before a sign-in there is no web window, and these commands must not create one as a side
  // effect.
  for (const char* action : {"reloadPage:", "zoomIn:", "zoomOut:", "actualSize:", "goBack:", "goForward:"}) {
    delegate->perform(action, nullptr);
    EXPECT_FALSE(webWindow()) << action << " made no window";
  }
  signIn();
  delegate->open(std::nullopt);
  ASSERT_TRUE(
      queue().runUntil([&] { return jobsSettled() && (webWindow()->web->isLoading() || webWindow()->web->url()); }));
  auto& web = *webWindow()->web;
  struct Case {
    const char* action;
    std::function<bool()> done;
  };
  int reloads = web.reloadCount();
  // The order counts: zooming in goes above 1.0, the actual size returns to exactly 1.0, and only
  // from there does one step out land below 1.0.
  const std::vector<Case> cases = {
      {"reloadPage:", [&] { return web.reloadCount() == reloads + 1; }},
      {"zoomIn:", [&] { return web.pageZoom() > 1.0; }},
      {"actualSize:", [&] { return web.pageZoom() == 1.0; }},
      {"zoomOut:", [&] { return web.pageZoom() < 1.0; }},
  };
  for (const Case& c : cases) {
    delegate->perform(c.action, nullptr);
    EXPECT_TRUE(c.done()) << c.action;
  }

  // Back and forward walk the page's own history.
  WebViewDriver page(webWindow()->web);
  // The first page may still be loading; it has to be committed to become the history entry that
  // going back returns to.
  if (web.isLoading()) page.commit();
  settle();
  ASSERT_TRUE(web.url());
  std::string first = web.url()->toString();
  page.clickLink(server.base() + "/?app=mac#/later");
  queue().drain();
  ASSERT_TRUE(web.isLoading());
  page.commit();
  queue().drain();
  ASSERT_TRUE(web.canGoBack());
  delegate->perform("goBack:", nullptr);
  queue().drain();
  // Going back has only started a load here, so the target is read as the provisional address. The
  // commit that follows makes it current before going forward.
  ASSERT_TRUE(page.provisionalURL());
  EXPECT_EQ(page.provisionalURL()->toString(), first);
  page.commit();
  queue().drain();
  delegate->perform("goForward:", nullptr);
  queue().drain();
  ASSERT_TRUE(page.provisionalURL());
  EXPECT_EQ(page.provisionalURL()->toString(), server.base() + "/?app=mac#/later");
}

TEST_F(Actions, RestartingTheWorkerRefreshesThreeSecondsLater) {
  // A phase planted as a marker: still there after settle(), it shows that no refresh has run yet.
  // Three seconds later the refresh replaces it with NotPaired, as this Mac has no pairing.
  delegate->statusMenu().setPhase(Removed{"m"});
  delegate->restartWorker();
  settle();
  EXPECT_EQ(delegate->statusMenu().phase(), Phase(Removed{"m"}));
  queue().advance(MainQueue::Duration(3));
  settle();
  EXPECT_EQ(delegate->statusMenu().phase(), Phase(NotPaired{}));
}

}  // namespace
}  // namespace vesk::test
