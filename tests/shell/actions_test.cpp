#include "shell/shell_fixture.hpp"

#include "core/installer.hpp"
#include "foundation/keychain.hpp"
#include "foundation/state.hpp"

namespace vesk::test {
namespace {

class Actions : public ShellFixture {
 protected:
  void SetUp() override {
    arguments = {"--background"};
    launch();
  }
  const appkit::AlertDriver::Shown& lastAlert() { return alerts.shown().back(); }
};

TEST_F(Actions, RunSessionsWithoutAnAccountOpensTheSignInWindow) {
  delegate->runSessions();
  EXPECT_TRUE(delegate->welcome);
  EXPECT_FALSE(delegate->busy);
}

TEST_F(Actions, RunSessionsDoesNothingWhileBusyOrSettingUp) {
  signIn();
  delegate->busy = "Disconnecting…";
  delegate->runSessions();
  EXPECT_EQ(delegate->busy, std::optional<std::string>("Disconnecting…"));
  delegate->busy.reset();
  delegate->settingUp = true;
  delegate->runSessions();
  EXPECT_FALSE(delegate->busy);
  EXPECT_EQ(server.count("POST", "/api/worker/pair/device"), 0u);
}

TEST_F(Actions, ASuccessfulPairingShowsConnectingUntilTheRefreshThreeSecondsLater) {
  signIn();
  server.setWorkerName("studio");
  delegate->runSessions();
  settle();
  if (!alerts.shown().empty()) GTEST_SKIP() << "the install needs programs this system lacks";
  EXPECT_FALSE(delegate->busy);
  EXPECT_EQ(delegate->phase, Phase(Connecting{"Connected as studio: starting…"}));
  EXPECT_TRUE(delegate->item->button()->appearsDisabled());
  queue().advance(MainQueue::Duration(3));
  settle();
  EXPECT_TRUE(delegate->phase.is<Connected>());
}

TEST_F(Actions, APairingRefusedWith403ShowsTheNote) {
  signIn();
  server.setMayHaveServers(false);
  delegate->runSessions();
  EXPECT_EQ(delegate->busy, std::optional<std::string>("Connecting this Mac…"));
  settle();
  EXPECT_FALSE(delegate->busy);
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
  EXPECT_TRUE(alerts.shown().empty());
  EXPECT_FALSE(core.account());
  ASSERT_TRUE(delegate->welcome);
  EXPECT_EQ(delegate->welcome->model->note.get(),
            std::optional<std::string>("This Mac's sign-in was removed. Sign in again."));
}

TEST_F(Actions, APairingThatFailsOtherwiseShowsTheError) {
  signIn();
  server.on("POST", "/api/worker/pair/device", Answer::error(500, "broken"));
  delegate->runSessions();
  settle();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(lastAlert().messageText, "Couldn't make this Mac a server");
  EXPECT_FALSE(lastAlert().informativeText.empty());
  EXPECT_FALSE(delegate->busy);
}

TEST_F(Actions, DisconnectNamesThisMacWithoutAStateFileAndRedrawsOnCancel) {
  delegate->menu->removeAllItems();
  alerts.pressButton("Cancel");
  delegate->disconnect();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(lastAlert().messageText, "Disconnect this Mac?");
  EXPECT_EQ(lastAlert().buttons, (std::vector<std::string>{"Disconnect", "Cancel"}));
  EXPECT_FALSE(delegate->menu->items().empty());
  EXPECT_FALSE(delegate->busy);
}

TEST_F(Actions, AnUnreachableServerOffersToDisconnectHere) {
  signIn();
  State paired;
  paired.server = "http://127.0.0.1:1";
  paired.name = "studio";
  ASSERT_NO_THROW(paired.save(core.paths));
  Keychain::save("vwt1.worker", keychainAccount(paired.server), KEYCHAIN_SERVICE);
  alerts.pressButton("Disconnect");
  alerts.pressButton("Do it here");
  delegate->disconnect();
  EXPECT_EQ(delegate->busy, std::optional<std::string>("Disconnecting…"));
  settle();
  ASSERT_EQ(alerts.shown().size(), 2u);
  EXPECT_EQ(alerts.shown()[0].messageText, "Disconnect studio?");
  EXPECT_EQ(lastAlert().messageText, "The server can't be reached");
  EXPECT_NE(lastAlert().informativeText.find(
                "\n\nDo it on this Mac anyway? The server keeps the machine, offline, until you remove it in the app."),
            std::string::npos);
  EXPECT_FALSE(delegate->busy);
  EXPECT_FALSE(State::load(core.paths));
}

TEST_F(Actions, CancellingTheUninstallDoesNothingAndAnotherInstallIsNamed) {
  Installer::writePlist({{"Label", std::string("com.chorvo.worker")}}, core.paths.workerPlist());
  Installer::writeName("cli-box", core.paths);
  alerts.pressButton("Cancel");
  delegate->uninstall();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(lastAlert().informativeText,
            "You're signed out here and Vesk goes to the Trash. This Mac's server (cli-box), joined with a "
            "command, stays as it is: its worker, its code and Quorral.");
  EXPECT_FALSE(delegate->busy);
  EXPECT_EQ(app().terminateCount(), 0);
}

TEST_F(Actions, AConfirmedUninstallTrashesTheBundleAndQuits) {
  signIn();
  alerts.pressButton("Uninstall");
  delegate->uninstall();
  EXPECT_EQ(delegate->busy, std::optional<std::string>("Uninstalling…"));
  settle();
  EXPECT_FALSE(core.account());
  EXPECT_EQ(trashed, (std::vector<std::filesystem::path>{home.path() / "Applications" / "Vesk.app"}));
  EXPECT_EQ(app().terminateCount(), 1);
  EXPECT_FALSE(delegate->busy);
}

TEST_F(Actions, ASignOutAsksFirst) {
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
  EXPECT_EQ(delegate->welcome->model->note.get(), std::nullopt);
  EXPECT_FALSE(delegate->welcome->model->working.get());
}

TEST_F(Actions, ApplyUpdateByPhase) {
  update = UpdatePhase::Ready{"2.0"};
  delegate->applyUpdate();
  EXPECT_EQ(installs, (std::vector<std::pair<bool, bool>>{{true, false}}));

  update = UpdatePhase::Manual{"2.0"};
  delegate->applyUpdate();
  ASSERT_FALSE(workspace.opened().empty());
  EXPECT_EQ(workspace.opened().back(), server.base() + "/download/mac");

  update = UpdatePhase::Failed{"x"};
  delegate->applyUpdate();
  ASSERT_TRUE(delegate->aboutWindow);
  EXPECT_TRUE(delegate->aboutWindow->isVisible());
  settle();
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
  EXPECT_EQ(workspace.opened().back(), AppDelegate::claudeCodePage);
}

TEST_F(Actions, QuitTerminatesAndWebCommandsNeedAWindow) {
  delegate->webCommand("reloadPage:", nullptr);
  delegate->perform("zoomIn:", nullptr);
  delegate->perform("quit", nullptr);
  EXPECT_EQ(app().terminateCount(), 1);
}

TEST_F(Actions, RestartingTheWorkerRefreshesThreeSecondsLater) {
  delegate->phase = Removed{"m"};
  delegate->restartWorker();
  settle();
  EXPECT_EQ(delegate->phase, Phase(Removed{"m"}));
  queue().advance(MainQueue::Duration(3));
  settle();
  EXPECT_EQ(delegate->phase, Phase(NotPaired{}));
}

}  // namespace
}  // namespace vesk::test
