/*
 * Drives the app's sign-in and set-up flow from the sign-in window to the web window, with a fake
 * server and a main queue that the tests run by hand. A test presses sign in on the model, takes
 * the web session that comes up, sends the pairing address back and runs the queue until the jobs
 * have settled. Work waiting for the main queue stands still until then, so a test can stop
 * between a token being kept and its reply being handled, and cancel or start again there. Time
 * moves by hand too: the tests advance the queue by 1.1 before they expect the sign-in window to
 * give way.
 */
#include "shell/shell_fixture.hpp"

#include "core/installer.hpp"
#include "foundation/state.hpp"
#include "shell/main_menu.hpp"

namespace vesk::test {
namespace {

using StepID = SignInModel::StepID;
using StepState = SignInModel::StepState;

class SignIn : public ShellFixture {
 protected:
  void SetUp() override {
    // The arguments have to be in place before launch(), or the app would start without them.
    arguments = {"--background"};
    launch();
    delegate->showWelcome(std::nullopt);
    // The model is shared with its window, so a test can still read it once the window has closed.
    model = welcomeWindow()->model;
  }

  // Presses sign in and waits for the sheet to be up.
  std::shared_ptr<WebAuthenticationSession> startSignIn(bool runSessions = false) {
    model->onSignIn(runSessions);
    std::shared_ptr<WebAuthenticationSession> session;
    // The predicate stores the session as it looks for it. If none comes, the expectation fails
    // but the helper still returns, with null, which is why the tests assert on the result before
    // they use it.
    EXPECT_TRUE(queue().runUntil([&] { return (session = WebAuthenticationSession::current()) != nullptr; }));
    return session;
  }

  // The address the sign-in page sends the browser back to.
  std::string wayBack() {
    // Both values come from the server's last sign-in, so one must have reached it before this is
    // called.
    auto pair = server.lastSignInPair().value_or("");
    return "vesk://paired?pair=" + pair + "&grant=" + server.grantFor(pair);
  }

  // The way back has come and the token is kept, but the sign-in's reply has
  // not run on the main queue yet.
  void keptButNotAnswered() {
    auto session = startSignIn();
    ASSERT_TRUE(session);
    app().open({wayBack()});
    // This wait must not run the main queue. The job that keeps the token works off the queue,
    // while its reply needs the queue to be handled, so the account can be there with the sign-in
    // still unanswered.
    ASSERT_TRUE(waitOffQueue([&] { return core.account().has_value(); }));
  }

  // Runs the queue until only the sign-in under way is still out.
  void settleOthers() {
    // One job may stay out: the sign-in whose sheet is still up, which would not end while the
    // test leaves it alone.
    ASSERT_TRUE(queue().runUntil([] { return jobsSettled(1); }));
  }

  // Returns null when the future holds an address instead of an error. get() blocks until there is
  // an answer and uses the future up, so call this once for each future, after the answer is known
  // to be there.
  static std::exception_ptr errorOf(std::future<Url>& answer) {
    try {
      answer.get();
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }

  void waitForTask() {
    // Both conditions are needed. A cancel clears signingIn() at once although its job may still
    // be running, and a set-up goes on with jobs of its own after the sign-in is over.
    ASSERT_TRUE(queue().runUntil([&] { return !delegate->signInFlow().signingIn() && jobsSettled(); }));
  }

  std::shared_ptr<SignInModel> model;
};

TEST_F(SignIn, TheWayBackThroughTheOpenURLPathFinishesTheSignIn) {
  auto session = startSignIn();
  ASSERT_TRUE(session);
  EXPECT_TRUE(model->phase.get().is<SignInPhase::SigningIn>());
  EXPECT_TRUE(model->sheetOpen.get());
  EXPECT_EQ(session->callbackScheme, "vesk");
  // A session that isn't ephemeral shares the browser's cookies, so a person already signed in
  // there needn't type it all again.
  EXPECT_FALSE(session->prefersEphemeralWebBrowserSession);
  EXPECT_EQ(session->anchor(), welcomeWindow()->window());
  ASSERT_EQ(workspace.opened().size(), 1u);
  // rfind with position 0 can match only at the start, so this checks that the opened page begins
  // with the server's address.
  EXPECT_EQ(workspace.opened()[0].rfind(server.base(), 0), 0u);

  auto back = wayBack();
  // The same address comes twice in one call. The first ends the wait, and the second must find
  // nobody waiting and do no harm.
  app().open({back, back});
  // The sheet is closed inside open() itself: these two hold before the queue has run.
  EXPECT_TRUE(session->isCancelled());
  EXPECT_FALSE(delegate->signInFlow().session());
  waitForTask();
  ASSERT_TRUE(core.account());
  EXPECT_TRUE(core.account()->token());
  // Done carries the name of the server this Mac became. Without a set-up there is none.
  EXPECT_EQ(model->phase.get(), SignInPhase(SignInPhase::Done{std::nullopt}));

  // Done stays on show for a moment before the windows change over, so the clock has to move past
  // that first.
  queue().advance(MainQueue::Duration(1.1));
  EXPECT_FALSE(welcomeWindow());
  ASSERT_TRUE(webWindow());
  EXPECT_TRUE(delegate->windows().mainShown());
  EXPECT_EQ(app().activationPolicy(), appkit::ActivationPolicy::regular);
}

TEST_F(SignIn, ThePersonCancellingTheSheetLeavesNoNoteAndAllowsANewSignIn) {
  auto session = startSignIn();
  ASSERT_TRUE(session);
  // A cancellation by the person is their own choice and no error, so the model goes back to Idle
  // with its note empty.
  session->cancelByPerson();
  waitForTask();
  EXPECT_TRUE(model->phase.get().is<SignInPhase::Idle>());
  EXPECT_EQ(model->note.get(), std::nullopt);
  auto again = startSignIn();
  EXPECT_TRUE(again);
  // The second sign-in has to be ended too, or its job would still be waiting on the sheet when
  // the test is over.
  delegate->cancelSignIn();
  waitForTask();
}

TEST_F(SignIn, WithoutAVisibleSignInWindowTheSheetUsesAHiddenAnchor) {
  welcomeWindow()->window()->close();
  // The session is made but not started. It serves as the argument for asking the delegate where a
  // sheet would attach.
  auto session = WebAuthenticationSession::make(*Url::parse("https://x.example/"), "vesk", {});
  auto anchor = std::dynamic_pointer_cast<appkit::Window>(delegate->presentationAnchor(*session));
  ASSERT_TRUE(anchor);
  EXPECT_EQ(anchor->styleMask(), appkit::StyleMask::borderless);
  EXPECT_EQ(anchor->frame().size.width, 1);
  EXPECT_FALSE(anchor->isVisible());
  // Asking again must give the same hidden window, not a new one each time.
  EXPECT_EQ(delegate->presentationAnchor(*session), anchor);
}

TEST_F(SignIn, ATokenArrivingByPollingClosesTheSheet) {
  // With approval at once, the poll brings the token although no address is ever sent back. The
  // sheet is then still up and has to be closed by the flow.
  server.setApproval(FakeServer::Approval::atOnce);
  model->onSignIn(false);
  waitForTask();
  EXPECT_TRUE(core.account());
  EXPECT_FALSE(delegate->signInFlow().session());
  EXPECT_FALSE(WebAuthenticationSession::current());
  EXPECT_TRUE(model->phase.get().is<SignInPhase::Done>());
  // Lets the change to the web window and the jobs it starts finish inside the test.
  queue().advance(MainQueue::Duration(1.1));
  settle();
}

TEST_F(SignIn, PressingSignInTwiceStartsOneSignIn) {
  auto session = startSignIn();
  ASSERT_TRUE(session);
  int id = delegate->signInFlow().signInID();
  // One press comes through the model and one straight to the delegate, the latter with a set-up
  // staged as well. The id must be the same after both, since a new sign-in would have changed it.
  model->onSignIn(false);
  testing_only::stageSetUp(delegate->signInFlow(), true);
  delegate->signIn(false);
  testing_only::stageSetUp(delegate->signInFlow(), false);
  EXPECT_EQ(delegate->signInFlow().signInID(), id);
  delegate->cancelSignIn();
  waitForTask();
}

TEST_F(SignIn, AStaleSignInShowsNothingAndLeavesTheNewTaskAlone) {
  auto first = startSignIn();
  ASSERT_TRUE(first);
  delegate->cancelSignIn();
  // Cancelling counts at once, before the queue runs, and so the next press is accepted straight
  // away.
  EXPECT_FALSE(delegate->signInFlow().signingIn());
  model->onSignIn(false);
  ASSERT_TRUE(delegate->signInFlow().signingIn());
  ASSERT_TRUE(queue().runUntil([&] {
    auto now = WebAuthenticationSession::current();
    // The first session may still be the current one for a while, so the wait has to tell the two
    // apart.
    return now && now != first;
  }));
  // The first sign-in's ending must not clear the state of the second or write its own note over
  // it.
  EXPECT_TRUE(delegate->signInFlow().signingIn());
  EXPECT_EQ(model->note.get(), std::nullopt);
  EXPECT_TRUE(model->phase.get().is<SignInPhase::SigningIn>());
  delegate->cancelSignIn();
  waitForTask();
}

TEST_F(SignIn, ACancelAfterTheTokenWasKeptFinishesNothing) {
  keptButNotAnswered();
  // The token is already kept when the cancel comes. The late reply may not finish the sign-in,
  // yet the account stays and is shown.
  delegate->cancelSignIn();
  settle();
  // Moves past the time at which a finished sign-in would change the windows, to show that no such
  // change was planned.
  queue().advance(MainQueue::Duration(1.1));
  EXPECT_TRUE(model->phase.get().is<SignInPhase::Idle>());
  EXPECT_TRUE(welcomeWindow());
  EXPECT_FALSE(webWindow());
  EXPECT_TRUE(delegate->state->account.get()) << "the kept account is drawn";
}

TEST_F(SignIn, AnOlderSignInThatEndsDuringANewOneLeavesItsWindowAlone) {
  keptButNotAnswered();
  delegate->cancelSignIn();
  auto second = startSignIn();  // the old reply runs meanwhile
  ASSERT_TRUE(second);
  // Makes sure the old reply has been dealt with. The second sign-in is the one job still allowed
  // to be out.
  settleOthers();
  queue().advance(MainQueue::Duration(1.1));
  EXPECT_TRUE(model->phase.get().is<SignInPhase::SigningIn>());
  EXPECT_TRUE(welcomeWindow());
  EXPECT_FALSE(webWindow());
  EXPECT_TRUE(delegate->signInFlow().signingIn());
  delegate->cancelSignIn();
  waitForTask();
}

// No pool job keeps the delegate: it goes on the main queue as its last owner
// lets go, with its windows, and the sign-in waiting on its sheet ends.
TEST_F(SignIn, ADelegateLetGoDuringASignInGoesAtOnceAndEndsTheSignIn) {
  ASSERT_TRUE(startSignIn());
  std::weak_ptr<AppDelegate> held = delegate;
  // The fixture's own reference goes here. If a job or a window owned the delegate as well, the
  // weak pointer would not have expired on the next line.
  delegate.reset();
  EXPECT_TRUE(held.expired()) << "a job still holds the delegate";
  // The job waiting on the sheet must get an answer when the delegate goes, or this wait would not
  // end.
  EXPECT_TRUE(queue().runUntil([] { return jobsSettled(); }));
  EXPECT_FALSE(core.account());
}

TEST_F(SignIn, APageAskedForBeforeACancelIsNotOpenedAfterIt) {
  std::stop_source cancelled;
  // Stopping before the call stands for a cancel that overtakes the request for the page.
  cancelled.request_stop();
  auto done = std::make_shared<std::promise<Url>>();
  auto answer = done->get_future();
  delegate->sheet(*Url::parse(server.base() + "/pair?pair=a"), done, cancelled.get_token());
  EXPECT_TRUE(workspace.opened().empty());
  EXPECT_FALSE(model->sheetOpen.get());
  EXPECT_FALSE(delegate->signInFlow().session());
  // A wait of zero seconds just asks whether the answer is there. The promise has to be answered
  // even though no page opens, or the job behind it would wait on, and errorOf() would block here.
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(isCancel(errorOf(answer)));
}

TEST_F(SignIn, ANewPageAnswersTheOneStillWaitingWithACancellation) {
  auto page = *Url::parse(server.base() + "/pair?pair=a");
  auto first = std::make_shared<std::promise<Url>>();
  auto firstAnswer = first->get_future();
  delegate->sheet(page, first);
  auto firstSession = WebAuthenticationSession::current();
  auto second = std::make_shared<std::promise<Url>>();
  auto secondAnswer = second->get_future();
  // There is room for one page at a time. The second call must answer the first promise and cancel
  // its session before taking its place.
  delegate->sheet(page, second);
  ASSERT_EQ(firstAnswer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(isCancel(errorOf(firstAnswer)));
  EXPECT_TRUE(firstSession->isCancelled());
  // A timeout means still waiting: the cancellation went to the first promise alone.
  EXPECT_EQ(secondAnswer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Closing the sheet answers the promise that is left, so errorOf() has something to take.
  delegate->closeSheet();
  EXPECT_TRUE(isCancel(errorOf(secondAnswer)));
}

TEST_F(SignIn, ASheetThatEndsEmptyReportsItsSentence) {
  auto session = startSignIn();
  ASSERT_TRUE(session);
  // Unlike a cancellation by the person, an ending without an address leaves a note, marked as an
  // error.
  session->finishEmpty();
  waitForTask();
  EXPECT_EQ(model->note.get(), std::optional<std::string>("the sign-in ended"));
  EXPECT_TRUE(model->noteIsError.get());
}

TEST_F(SignIn, ASheetThatCannotStartReportsItsSentence) {
  {
    // Refuses to open any page for as long as it is in scope. The wait belongs inside the braces,
    // so that the refusal is still in force when the job asks for the page.
    appkit::testing_only::ScopedOpener refusing([](const std::string&) { return false; });
    model->onSignIn(false);
    waitForTask();
  }
  EXPECT_EQ(model->note.get(), std::optional<std::string>("couldn't open the sign-in page"));
}

TEST_F(SignIn, TheSheetsOwnCompletionAfterTheWayBackChangesNothing) {
  auto session = startSignIn();
  ASSERT_TRUE(session);
  // Here the address comes through the session's own completion and not through the app's open
  // call. The cancel that follows finds the session answered and must not undo it.
  session->finish(*Url::parse(wayBack()));
  session->cancelByPerson();
  waitForTask();
  EXPECT_TRUE(core.account());
  EXPECT_TRUE(model->phase.get().is<SignInPhase::Done>());
  queue().advance(MainQueue::Duration(1.1));
  settle();
}

TEST_F(SignIn, AWayBackWithNoSignInWaitingOnlyOpensAWindow) {
  welcomeWindow()->window()->close();
  // Draining first lets the closing of the window be handled, so that what shows it again is the
  // address alone.
  queue().drain();
  app().open({"vesk://paired?pair=x&grant=y"});
  EXPECT_TRUE(welcomeWindow()->window()->isVisible());
  EXPECT_FALSE(core.account());
}

TEST_F(SignIn, ASetUpRefusedWith403FailsWithoutRetryAndCanContinue) {
  server.setMayHaveServers(false);
  // True asks for sessions on this Mac too, so the set-up follows as soon as the token is there.
  auto session = startSignIn(true);
  ASSERT_TRUE(session);
  app().open({wayBack()});
  waitForTask();
  EXPECT_TRUE(model->phase.get().is<SignInPhase::SettingUp>());
  EXPECT_EQ(model->state(StepID::pairing), StepState::failed);
  EXPECT_EQ(model->stepError.get(),
            std::optional<std::string>("Your account can't have servers of its own yet: ask the admin to turn on "
                                       "Their own servers for you. Vesk works here without it."));
  // Another try would meet the same refusal until the admin changes the account, so no retry is
  // offered. Continuing is still possible.
  EXPECT_FALSE(model->retryable.get());
  EXPECT_FALSE(delegate->statusMenu().busy());
  EXPECT_FALSE(delegate->signInFlow().settingUp());

  // No pairing was saved, so there is nothing to disconnect and Done comes at once. Compare the
  // tests below where continuing has to disconnect first.
  model->onContinue();
  EXPECT_TRUE(model->phase.get().is<SignInPhase::Done>());
  queue().advance(MainQueue::Duration(1.1));
  EXPECT_TRUE(webWindow());
}

TEST_F(SignIn, ClosingTheWindowDuringTheSetUpDoesNotStopItAndAFailureBringsItBack) {
  // The held answer keeps the pairing request open until release(), which gives the test time to
  // close the window in the middle of the set-up.
  server.on("POST", "/api/worker/pair/device", Answer::error(500, "try later").held());
  auto session = startSignIn(true);
  ASSERT_TRUE(session);
  app().open({wayBack()});
  ASSERT_TRUE(queue().runUntil([&] { return delegate->signInFlow().settingUp(); }));
  EXPECT_EQ(delegate->statusMenu().busy(), std::optional<std::string>("Making this Mac a server…"));
  welcomeWindow()->window()->close();
  EXPECT_TRUE(delegate->signInFlow().settingUp());
  // A set-up counts as use even with its window closed.
  EXPECT_TRUE(delegate->inUse());
  // The request must have arrived before it is released, otherwise there would be nothing to let
  // go.
  ASSERT_TRUE(server.waitForHolding(1));
  server.release();
  waitForTask();
  EXPECT_TRUE(welcomeWindow()->window()->isVisible());
  EXPECT_TRUE(model->retryable.get());
  EXPECT_EQ(model->state(StepID::pairing), StepState::failed);
  EXPECT_FALSE(delegate->statusMenu().busy());
}

TEST_F(SignIn, ASuccessfulSetUpConnectsThisMac) {
  server.setWorkerName("studio");
  auto session = startSignIn(true);
  ASSERT_TRUE(session);
  app().open({wayBack()});
  waitForTask();
  // Asserted first, so that a failed set-up stops here with its own sentence and not with a row of
  // mismatched steps.
  ASSERT_EQ(model->stepError.get(), std::nullopt);
  EXPECT_EQ(model->phase.get(), SignInPhase(SignInPhase::Done{std::string("studio")}));
  for (StepID step : {StepID::signedIn, StepID::pairing, StepID::installing, StepID::starting})
    EXPECT_EQ(model->state(step), StepState::done) << SignInModel::title(step);
  EXPECT_FALSE(delegate->statusMenu().busy());
  EXPECT_FALSE(delegate->signInFlow().settingUp());
  EXPECT_TRUE(delegate->statusMenu().phase().is<Connected>()) << "the finish refreshes";
  // Read back from disk: the pairing has to outlive the app, not just show in the model.
  ASSERT_TRUE(State::load(core.paths));
  EXPECT_EQ(State::load(core.paths)->name, std::optional<std::string>("studio"));
  EXPECT_TRUE(std::filesystem::exists(core.paths.workerScript()));
  queue().advance(MainQueue::Duration(1.1));
  EXPECT_FALSE(welcomeWindow());
  EXPECT_TRUE(webWindow());
}

TEST_F(SignIn, AFailureWhileInstallingShowsItsStepAndContinuingDisconnectsFirst) {
  // Fails the download once, and holds that answer so the checklist can be read while the install
  // step is running.
  server.once("GET", "/api/worker/bundle.tar.gz", Answer::error(500, "no bundle today").held());
  auto session = startSignIn(true);
  ASSERT_TRUE(session);
  app().open({wayBack()});
  ASSERT_TRUE(queue().runUntil([&] { return model->state(StepID::installing) == StepState::running; }));
  EXPECT_EQ(model->state(StepID::signedIn), StepState::done);
  EXPECT_EQ(model->state(StepID::pairing), StepState::done);
  EXPECT_EQ(model->state(StepID::starting), StepState::waiting);
  // The sign-in's long poll is over by now: what the server holds is the download.
  ASSERT_TRUE(server.waitForHolding(1));
  server.release();
  waitForTask();
  EXPECT_EQ(model->state(StepID::installing), StepState::failed);
  EXPECT_TRUE(model->retryable.get());
  ASSERT_TRUE(model->stepError.get());
  // The pairing was saved before the download failed. Going on without a server therefore means
  // undoing it first.
  ASSERT_TRUE(State::load(core.paths)) << "paired before the install failed";

  model->onContinue();
  // The disconnect runs as a job. Until it ends the model is working and is not Done yet.
  EXPECT_TRUE(model->working.get());
  settle();
  EXPECT_FALSE(model->working.get());
  EXPECT_EQ(model->phase.get(), SignInPhase(SignInPhase::Done{std::nullopt}));
  EXPECT_FALSE(State::load(core.paths)) << "disconnected, with force";
  queue().advance(MainQueue::Duration(1.1));
  EXPECT_TRUE(webWindow());
}

TEST_F(SignIn, TryingAgainAfterAFailedSetUpStartsTheChecklistOverAndCanSucceed) {
  server.setWorkerName("studio");
  // Only the first pairing request fails; the next gets the server's usual answer.
  server.once("POST", "/api/worker/pair/device", Answer::error(500, "try later"));
  auto session = startSignIn(true);
  ASSERT_TRUE(session);
  app().open({wayBack()});
  waitForTask();
  ASSERT_EQ(model->state(StepID::pairing), StepState::failed);
  ASSERT_TRUE(model->retryable.get());

  model->onRetry();
  settle();
  // One request from the failed set-up and one from the retry.
  EXPECT_EQ(server.count("POST", "/api/worker/pair/device"), 2u);
  EXPECT_EQ(model->stepError.get(), std::nullopt);
  for (StepID step : {StepID::signedIn, StepID::pairing, StepID::installing, StepID::starting})
    EXPECT_EQ(model->state(step), StepState::done) << SignInModel::title(step);
  EXPECT_EQ(model->phase.get(), SignInPhase(SignInPhase::Done{std::string("studio")}));
  EXPECT_FALSE(delegate->signInFlow().settingUp());
  EXPECT_FALSE(delegate->statusMenu().busy());
}

TEST_F(SignIn, ASetUpDoesNotStartWhileAnotherOperationHoldsTheMenu) {
  // The fixture's signIn() gives an account without a sheet, so the set-up can be started on its
  // own.
  auto account = signIn();
  delegate->statusMenu().hold("Disconnecting…");
  delegate->setUpThisMac(account);
  // The refusal must leave the other operation's text in the menu. The window still goes to the
  // set-up phase, because that is where the sentence and the retry are shown.
  EXPECT_FALSE(delegate->signInFlow().settingUp());
  EXPECT_EQ(delegate->statusMenu().busy(), std::optional<std::string>("Disconnecting…"));
  EXPECT_TRUE(model->phase.get().is<SignInPhase::SettingUp>());
  EXPECT_EQ(model->stepError.get(),
            std::optional<std::string>("Vesk is busy (Disconnecting…): try again when that's done."));
  EXPECT_TRUE(model->retryable.get());
  settle();
  // No pairing request may go out while the menu is held, so the retry further down brings the
  // count to exactly 1.
  EXPECT_EQ(server.count("POST", "/api/worker/pair/device"), 0u);
  auto signOut = app().mainMenu()->itemAt(0)->submenu()->itemWithTag(Menus::signOutTag);
  EXPECT_EQ(delegate->validateMenuItem(*signOut), false);

  // Once the other operation is over, "Try again" sets up.
  freeStatusMenu();
  model->onRetry();
  settle();
  EXPECT_EQ(server.count("POST", "/api/worker/pair/device"), 1u);
  EXPECT_FALSE(delegate->signInFlow().settingUp());
}

TEST_F(SignIn, ContinuingWithoutAServerWhilePairedDisconnectsFirst) {
  auto account = signIn();
  server.setMayHaveServers(false);
  delegate->setUpThisMac(account);
  settle();
  ASSERT_EQ(model->state(StepID::pairing), StepState::failed);
  // A pairing is put in place by hand after the set-up failed: saved state, and a token in the
  // keychain for a worker the server knows, so the disconnect has something to remove on both
  // sides.
  State paired;
  paired.server = server.base();
  paired.name = "studio";
  paired.save(core.paths);
  Keychain::save(server.addWorker("studio"), keychainAccount(server.base()), KEYCHAIN_SERVICE);

  model->onContinue();
  EXPECT_TRUE(model->working.get());
  EXPECT_FALSE(model->phase.get().is<SignInPhase::Done>()) << "not before the disconnect ends";
  settle();
  EXPECT_FALSE(model->working.get());
  EXPECT_EQ(model->phase.get(), SignInPhase(SignInPhase::Done{std::nullopt}));
  EXPECT_FALSE(State::load(core.paths));
  // The server was told once. Removing the local state alone would leave the worker listed there.
  EXPECT_EQ(server.count("DELETE", "/api/worker/self"), 1u);
}

TEST_F(SignIn, UseServerAcceptsAHostAndRefusesNonsense) {
  EXPECT_EQ(delegate->useServer("  "),
            std::optional<std::string>("That isn't a server address (https://… , or this Mac's own)."));
  EXPECT_EQ(core.server(), server.base());
  EXPECT_EQ(delegate->useServer("example.org"), std::nullopt);
  EXPECT_EQ(core.server(), "https://example.org");
  EXPECT_EQ(model->server.get(), "https://example.org");

  State paired;
  paired.server = "https://paired.example";
  paired.name = "studio";
  paired.save(core.paths);
  // The address is fine this time, but the saved pairing ties this Mac to its server. The field
  // goes back to the paired address, so it doesn't show one that isn't in use.
  EXPECT_EQ(delegate->useServer("other.example"),
            std::optional<std::string>("This Mac runs sessions for paired.example. To use another server, turn "
                                       "that off first (Settings › This Mac)."));
  EXPECT_EQ(model->server.get(), "https://paired.example");
}

// Each step leaves the earlier conditions in place and adds one, so a new note shows that its
// reason outranks those before it.
TEST_F(SignIn, SessionsHereInItsOrder) {
  EXPECT_TRUE(delegate->sessionsHere().can);
  State paired;
  paired.server = server.base();
  paired.name = "studio";
  paired.save(core.paths);
  EXPECT_EQ(delegate->sessionsHere().note, std::optional<std::string>("This Mac is one of your servers already."));
  // The state file is still there, but a worker the server has removed no longer counts as one of
  // the person's servers.
  delegate->statusMenu().setPhase(Removed{"studio"});
  EXPECT_TRUE(delegate->sessionsHere().can);
  EXPECT_EQ(delegate->sessionsHere().note, std::nullopt);
  needsMove = true;
  EXPECT_EQ(delegate->sessionsHere().note,
            std::optional<std::string>("Move Vesk to Applications first, to run sessions on this Mac."));
  // A worker's plist together with a name, but no pairing of the app's own making, is taken as
  // joined by command. It wins although needsMove is still set.
  Installer::writePlist({{"Label", std::string("com.chorvo.worker")}}, core.paths.workerPlist());
  Installer::writeName("cli-box", core.paths);
  auto here = delegate->sessionsHere();
  EXPECT_EQ(here.note, std::optional<std::string>("This Mac is a server already (cli-box), joined with a command."));
  EXPECT_FALSE(here.can);
}

TEST_F(SignIn, SigningOutFromThePageClosesTheWebWindowSilently) {
  signIn();
  delegate->open(std::nullopt);
  ASSERT_TRUE(webWindow());
  // Keeps the window object alive after the delegate drops it, for the checks on it and the late
  // report at the end.
  auto web = webWindow();
  ASSERT_TRUE(queue().runUntil([&] { return jobsSettled() && (web->web->isLoading() || web->web->url()); }));
  web->onSignedOut()(std::string("Your session ended."));
  EXPECT_FALSE(webWindow());
  EXPECT_FALSE(delegate->windows().mainShown());
  EXPECT_FALSE(web->window()->isVisible());
  // The reason is held back while the sign-out runs, and takes the place of this text when the
  // jobs are done.
  EXPECT_EQ(welcomeWindow()->model->note.get(), std::optional<std::string>("Signing out…"));
  EXPECT_TRUE(welcomeWindow()->model->working.get());
  settle();
  queue().drain();
  EXPECT_FALSE(core.account());
  EXPECT_FALSE(welcomeWindow()->model->working.get());
  EXPECT_EQ(welcomeWindow()->model->note.get(), std::optional<std::string>("Your session ended."));

  // The dropped window's late reports sign nobody out again.
  web->onSignedOut()(std::string("late"));
  EXPECT_EQ(welcomeWindow()->model->note.get(), std::optional<std::string>("Your session ended."));
}

}  // namespace
}  // namespace vesk::test
