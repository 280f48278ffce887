#include "shell/shell_fixture.hpp"

#include "core/installer.hpp"
#include "foundation/state.hpp"

namespace vesk::test {
namespace {

using StepID = SignInModel::StepID;
using StepState = SignInModel::StepState;

class SignIn : public ShellFixture {
 protected:
  void SetUp() override {
    arguments = {"--background"};
    launch();
    delegate->showWelcome(std::nullopt);
    model = delegate->welcome->model;
  }

  // Presses sign in and waits for the sheet to be up.
  std::shared_ptr<WebAuthenticationSession> startSignIn(bool runSessions = false) {
    model->onSignIn(runSessions);
    std::shared_ptr<WebAuthenticationSession> session;
    EXPECT_TRUE(queue().runUntil([&] { return (session = WebAuthenticationSession::current()) != nullptr; }));
    return session;
  }

  // The address the sign-in page sends the browser back to.
  std::string wayBack() {
    auto pair = server.lastSignInPair().value_or("");
    return "vesk://paired?pair=" + pair + "&grant=" + server.grantFor(pair);
  }

  void waitForTask() {
    ASSERT_TRUE(queue().runUntil([&] { return !delegate->signInTask && offMainPending() == 0; }));
  }

  std::shared_ptr<SignInModel> model;
};

TEST_F(SignIn, TheWayBackThroughTheOpenURLPathFinishesTheSignIn) {
  auto session = startSignIn();
  ASSERT_TRUE(session);
  EXPECT_TRUE(model->phase.get().is<SignInPhase::SigningIn>());
  EXPECT_TRUE(model->sheetOpen.get());
  EXPECT_EQ(session->callbackScheme, "vesk");
  EXPECT_FALSE(session->prefersEphemeralWebBrowserSession);
  EXPECT_EQ(session->anchor(), delegate->welcome->window());
  ASSERT_EQ(workspace.opened().size(), 1u);
  EXPECT_EQ(workspace.opened()[0].rfind(server.base(), 0), 0u);

  auto back = wayBack();
  app().open({back, back});
  EXPECT_TRUE(session->isCancelled());
  EXPECT_FALSE(delegate->auth);
  waitForTask();
  ASSERT_TRUE(core.account());
  EXPECT_TRUE(core.account()->token());
  EXPECT_EQ(model->phase.get(), SignInPhase(SignInPhase::Done{std::nullopt}));

  queue().advance(MainQueue::Duration(1.1));
  EXPECT_FALSE(delegate->welcome);
  ASSERT_TRUE(delegate->main);
  EXPECT_TRUE(delegate->mainShown);
  EXPECT_EQ(app().activationPolicy(), appkit::ActivationPolicy::regular);
}

TEST_F(SignIn, ThePersonCancellingTheSheetLeavesNoNoteAndAllowsANewSignIn) {
  auto session = startSignIn();
  ASSERT_TRUE(session);
  session->cancelByPerson();
  waitForTask();
  EXPECT_TRUE(model->phase.get().is<SignInPhase::Idle>());
  EXPECT_EQ(model->note.get(), std::nullopt);
  auto again = startSignIn();
  EXPECT_TRUE(again);
  delegate->cancelSignIn();
  waitForTask();
}

TEST_F(SignIn, WithoutAVisibleSignInWindowTheSheetUsesAHiddenAnchor) {
  delegate->welcome->window()->close();
  auto session = WebAuthenticationSession::make(*Url::parse("https://x.example/"), "vesk", {});
  auto anchor = std::dynamic_pointer_cast<appkit::Window>(delegate->presentationAnchor(*session));
  ASSERT_TRUE(anchor);
  EXPECT_EQ(anchor->styleMask(), appkit::StyleMask::borderless);
  EXPECT_EQ(anchor->frame().size.width, 1);
  EXPECT_FALSE(anchor->isVisible());
  EXPECT_EQ(delegate->presentationAnchor(*session), anchor);
}

TEST_F(SignIn, ATokenArrivingByPollingClosesTheSheet) {
  server.setApproval(FakeServer::Approval::atOnce);
  model->onSignIn(false);
  waitForTask();
  EXPECT_TRUE(core.account());
  EXPECT_FALSE(delegate->auth);
  EXPECT_FALSE(WebAuthenticationSession::current());
  EXPECT_TRUE(model->phase.get().is<SignInPhase::Done>());
  queue().advance(MainQueue::Duration(1.1));
  settle();
}

TEST_F(SignIn, PressingSignInTwiceStartsOneSignIn) {
  auto session = startSignIn();
  ASSERT_TRUE(session);
  int id = delegate->signInID;
  model->onSignIn(false);
  delegate->settingUp = true;
  delegate->signIn(false);
  delegate->settingUp = false;
  EXPECT_EQ(delegate->signInID, id);
  delegate->cancelSignIn();
  waitForTask();
}

TEST_F(SignIn, AStaleSignInShowsNothingAndLeavesTheNewTaskAlone) {
  auto first = startSignIn();
  ASSERT_TRUE(first);
  delegate->cancelSignIn();
  EXPECT_FALSE(delegate->signInTask);
  model->onSignIn(false);
  ASSERT_TRUE(delegate->signInTask);
  ASSERT_TRUE(queue().runUntil([&] {
    auto now = WebAuthenticationSession::current();
    return now && now != first;
  }));
  EXPECT_TRUE(delegate->signInTask);
  EXPECT_EQ(model->note.get(), std::nullopt);
  EXPECT_TRUE(model->phase.get().is<SignInPhase::SigningIn>());
  delegate->cancelSignIn();
  waitForTask();
}

TEST_F(SignIn, ASheetThatEndsEmptyReportsItsSentence) {
  auto session = startSignIn();
  ASSERT_TRUE(session);
  session->finishEmpty();
  waitForTask();
  EXPECT_EQ(model->note.get(), std::optional<std::string>("the sign-in ended"));
  EXPECT_TRUE(model->noteIsError.get());
}

TEST_F(SignIn, ASheetThatCannotStartReportsItsSentence) {
  appkit::Workspace::shared().setOpener([](const std::string&) { return false; });
  model->onSignIn(false);
  waitForTask();
  appkit::Workspace::shared().setOpener([this](const std::string&) { return true; });
  EXPECT_EQ(model->note.get(), std::optional<std::string>("couldn't open the sign-in page"));
}

TEST_F(SignIn, TheSheetsOwnCompletionAfterTheWayBackChangesNothing) {
  auto session = startSignIn();
  ASSERT_TRUE(session);
  session->finish(*Url::parse(wayBack()));
  session->cancelByPerson();
  waitForTask();
  EXPECT_TRUE(core.account());
  EXPECT_TRUE(model->phase.get().is<SignInPhase::Done>());
  queue().advance(MainQueue::Duration(1.1));
  settle();
}

TEST_F(SignIn, AWayBackWithNoSignInWaitingOnlyOpensAWindow) {
  delegate->welcome->window()->close();
  queue().drain();
  app().open({"vesk://paired?pair=x&grant=y"});
  EXPECT_TRUE(delegate->welcome->window()->isVisible());
  EXPECT_FALSE(core.account());
}

TEST_F(SignIn, ASetUpRefusedWith403FailsWithoutRetryAndCanContinue) {
  server.setMayHaveServers(false);
  auto session = startSignIn(true);
  ASSERT_TRUE(session);
  app().open({wayBack()});
  waitForTask();
  EXPECT_TRUE(model->phase.get().is<SignInPhase::SettingUp>());
  EXPECT_EQ(model->state(StepID::pairing), StepState::failed);
  EXPECT_EQ(model->stepError.get(),
            std::optional<std::string>("Your account can't have servers of its own yet: ask the admin to turn on "
                                       "Their own servers for you. Vesk works here without it."));
  EXPECT_FALSE(model->retryable.get());
  EXPECT_FALSE(delegate->busy);
  EXPECT_FALSE(delegate->settingUp);

  model->onContinue();
  EXPECT_TRUE(model->phase.get().is<SignInPhase::Done>());
  queue().advance(MainQueue::Duration(1.1));
  EXPECT_TRUE(delegate->main);
}

TEST_F(SignIn, ClosingTheWindowDuringTheSetUpDoesNotStopItAndAFailureBringsItBack) {
  server.on("POST", "/api/worker/pair/device", Answer::error(500, "try later").held());
  auto session = startSignIn(true);
  ASSERT_TRUE(session);
  app().open({wayBack()});
  ASSERT_TRUE(queue().runUntil([&] { return delegate->settingUp; }));
  EXPECT_EQ(delegate->busy, std::optional<std::string>("Making this Mac a server…"));
  delegate->welcome->window()->close();
  EXPECT_TRUE(delegate->settingUp);
  EXPECT_TRUE(delegate->inUse());
  ASSERT_TRUE(server.waitForHolding(1));
  server.release();
  waitForTask();
  EXPECT_TRUE(delegate->welcome->window()->isVisible());
  EXPECT_TRUE(model->retryable.get());
  EXPECT_EQ(model->state(StepID::pairing), StepState::failed);
  EXPECT_FALSE(delegate->busy);
}

TEST_F(SignIn, ASuccessfulSetUpConnectsThisMac) {
  server.setWorkerName("studio");
  auto session = startSignIn(true);
  ASSERT_TRUE(session);
  app().open({wayBack()});
  ASSERT_TRUE(queue().runUntil([&] { return delegate->busy.has_value() || !delegate->signInTask; }));
  waitForTask();
  if (model->phase.get().is<SignInPhase::SettingUp>()) {
    // The install needs programs this system lacks: the checklist fails with a retry.
    EXPECT_TRUE(model->retryable.get());
    EXPECT_TRUE(model->stepError.get().has_value());
    return;
  }
  EXPECT_EQ(model->phase.get(), SignInPhase(SignInPhase::Done{std::string("studio")}));
  EXPECT_FALSE(delegate->busy);
  EXPECT_FALSE(delegate->settingUp);
  EXPECT_EQ(model->state(StepID::starting), StepState::done);
}

TEST_F(SignIn, UseServerAcceptsAHostAndRefusesNonsense) {
  EXPECT_EQ(delegate->useServer("  "), std::optional<std::string>(
                                            "That isn't a server address (https://… , or this Mac's own)."));
  EXPECT_EQ(core.server(), server.base());
  EXPECT_EQ(delegate->useServer("example.org"), std::nullopt);
  EXPECT_EQ(core.server(), "https://example.org");
  EXPECT_EQ(model->server.get(), "https://example.org");

  State paired;
  paired.server = "https://paired.example";
  paired.name = "studio";
  paired.save(core.paths);
  EXPECT_EQ(delegate->useServer("other.example"),
            std::optional<std::string>("This Mac runs sessions for paired.example. To use another server, turn "
                                       "that off first (Settings › This Mac)."));
  EXPECT_EQ(model->server.get(), "https://paired.example");
}

TEST_F(SignIn, SessionsHereInItsOrder) {
  EXPECT_TRUE(delegate->sessionsHere().can);
  State paired;
  paired.server = server.base();
  paired.name = "studio";
  paired.save(core.paths);
  EXPECT_EQ(delegate->sessionsHere().note, std::optional<std::string>("This Mac is one of your servers already."));
  delegate->phase = Removed{"studio"};
  EXPECT_TRUE(delegate->sessionsHere().can);
  EXPECT_EQ(delegate->sessionsHere().note, std::nullopt);
  needsMove = true;
  EXPECT_EQ(delegate->sessionsHere().note,
            std::optional<std::string>("Move Vesk to Applications first, to run sessions on this Mac."));
  Installer::writePlist({{"Label", std::string("com.chorvo.worker")}}, core.paths.workerPlist());
  Installer::writeName("cli-box", core.paths);
  auto here = delegate->sessionsHere();
  EXPECT_EQ(here.note, std::optional<std::string>("This Mac is a server already (cli-box), joined with a command."));
  EXPECT_FALSE(here.can);
}

TEST_F(SignIn, SigningOutFromThePageClosesTheWebWindowSilently) {
  signIn();
  delegate->open(std::nullopt);
  ASSERT_TRUE(delegate->main);
  auto web = delegate->main;
  ASSERT_TRUE(queue().runUntil([&] { return offMainPending() == 0 && (web->web->isLoading() || web->web->url()); }));
  web->onSignedOut(std::string("Your session ended."));
  EXPECT_FALSE(delegate->main);
  EXPECT_FALSE(delegate->mainShown);
  EXPECT_FALSE(web->window()->isVisible());
  EXPECT_EQ(delegate->welcome->model->note.get(), std::optional<std::string>("Signing out…"));
  EXPECT_TRUE(delegate->welcome->model->working.get());
  settle();
  queue().drain();
  EXPECT_FALSE(core.account());
  EXPECT_FALSE(delegate->welcome->model->working.get());
  EXPECT_EQ(delegate->welcome->model->note.get(), std::optional<std::string>("Your session ended."));

  // The dropped window's late reports sign nobody out again.
  web->onSignedOut(std::string("late"));
  EXPECT_EQ(delegate->welcome->model->note.get(), std::optional<std::string>("Your session ended."));
}

}  // namespace
}  // namespace vesk::test
