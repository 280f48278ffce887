/*
 * Takes a person from the welcome window to a signed-in application, and back to that window on
 * sign-out. Blocking work runs on the task runner with a copy of the core, and its replies lock a
 * weak delegate pointer before they touch the window or the status menu. A sign-in goes from
 * signIn() to sheet(), whose promise is answered by the session's callback, takeReturns() or
 * closeSheet(), and then to finishSignIn(), directly or by way of setUpThisMac(). The shared state
 * is main queue only: signInID_ tells a current sign-in from a replaced one, sheetDone_ holds the
 * unanswered promise, and settingUp_ keeps a second set-up out.
 */
#include "shell/sign_in_flow.hpp"

#include "base/errors.hpp"
#include "base/task_runner.hpp"
#include "core/device_sign_in.hpp"
#include "core/installer.hpp"
#include "foundation/constants.hpp"
#include "foundation/keychain.hpp"
#include "foundation/normalize_server.hpp"
#include "platform/appkit/application.hpp"
#include "platform/web/website_data_store.hpp"
#include "shell/app_delegate.hpp"
#include "shell/bring_up.hpp"

namespace vesk {

namespace {
using appkit::ActivationPolicy;
using appkit::Application;
using StepID = SignInModel::StepID;
using StepState = SignInModel::StepState;

// The wait between marking the welcome window done and replacing it with the web window, which
// leaves the finished state on view for a moment.
constexpr double finishDelay = 1.1;
// Given to both hold() and release() on the status menu, so the two calls must go on using the
// same text.
constexpr const char* settingUpText = "Making this Mac a server…";

// Lets code on another thread close the sheet, since closeSheet() itself insists on the main
// queue. The delegate is locked only inside the posted task, and nothing happens if it has gone.
void postCloseSheet(MainQueue& queue, const std::weak_ptr<AppDelegate>& weak) {
  queue.post([weak] {
    if (auto self = weak.lock()) self->closeSheet();
  });
}
}  // namespace

SignInFlow::SignInFlow(AppDelegate& owner, const Core& core, const ShellEnvironment& environment,
                       std::shared_ptr<MainQueue> queue)
    : owner_(owner), core_(core), environment_(environment), queue_(std::move(queue)) {}

void SignInFlow::signIn(bool runSessions) {
  requireMainQueue();
  // One sign-in at a time, and none during a set-up: a further call is ignored, not queued.
  if (signInTask_ || settingUp_) return;
  // Read once, so the account is kept for the server it signed in to even if useServer() changes
  // the setting meanwhile.
  std::string server = core_.server();
  // If sign-in 4 is cancelled and 5 begins, the late reply of 4 no longer matches signInID_ and
  // cannot end 5.
  int id = ++signInID_;
  if (welcome_) welcome_->signingIn();
  std::weak_ptr<AppDelegate> weakSelf = owner_.weak();
  auto queue = queue_;
  // Runs on the pool, so it holds the delegate weakly (the last owner letting go
  // must not destroy it there) and leaves the answer's promise to the sheet: a
  // delegate that goes answers the wait with a broken promise.
  DeviceSignIn::Open open = [weakSelf, queue](const Url& page, std::stop_token token) -> Url {
    if (token.stop_requested()) throw CancellationError();
    auto done = std::make_shared<std::promise<Url>>();
    auto answer = done->get_future();
    queue->post([weakSelf, page, done = std::move(done), token] {
      auto self = weakSelf.lock();
      if (!self) return done->set_exception(std::make_exception_ptr(CancellationError()));
      self->sheet(page, done, token);
    });
    // Registered after the sheet is posted. If the stop was requested in between, the callback
    // runs at once, right here, so the request isn't missed. It is unregistered when `open`
    // returns.
    std::stop_callback onStop(token, [queue, weakSelf] { postCloseSheet(*queue, weakSelf); });
    // Blocks this pool thread until the sheet is answered. On the main queue it would wait for
    // ever, because the sheet is opened and answered there.
    return answer.get();
  };
  // A copy, so the job doesn't reach through `this`, which may be gone while it still runs.
  Core here = core_;
  // Cancel, and quitting, stop the job: its stop token ends the sign-in's requests.
  signInTask_ = TaskRunner::shared().postTaskAndReply(
      weakSelf,
      [here, server, open, weakSelf, queue](std::stop_token stop) {
        DeviceSignIn signIn(server, "mac-" + here.clientID());
        auto cancelSheet = [weakSelf, queue] { postCloseSheet(*queue, weakSelf); };
        auto signedIn = signIn.run(
            open, cancelSheet, [](const std::string&) {}, stop);
        // Keeps a sign-in that was cancelled during its last request from being stored. A stop
        // after this check comes too late for that, so the reply must expect an account from a
        // cancelled sign-in.
        if (stop.stop_requested()) throw CancellationError();
        return here.keepSignIn(signedIn, server);
      },
      [weakSelf, id, runSessions](Outcome<Account> account) {
        auto self = weakSelf.lock();
        if (!self) return;
        auto& flow = self->signInFlow();
        if (!account.ok()) return flow.signInEnded(id, account.error());
        // A cancelled or replaced sign-in keeps its account but leaves the window
        // to whoever owns it now.
        self->draw();
        if (!flow.isCurrentSignIn(id)) return;
        // The sign-in counts as running until the set-up has ended, so signInTask_ stays set and
        // another signIn() is refused meanwhile.
        if (runSessions)
          return self->setUpThisMac(account.value(), [self, id] { self->signInFlow().signInEnded(id, nullptr); });
        self->finishSignIn(account.value(), std::nullopt);
        flow.signInEnded(id, nullptr);
      });
}

// A null `error` means success and leaves the window as it is. An outdated id is ignored;
// otherwise clearing signInTask_ is what allows the next sign-in.
void SignInFlow::signInEnded(int id, std::exception_ptr error) {
  if (id != signInID_) return;
  if (error && welcome_) {
    // A cancellation was asked for, so the window goes idle without a message; other errors are
    // put into words.
    if (isCancel(error))
      welcome_->idle(std::nullopt, true);
    else
      welcome_->idle(say(error), true);
  }
  signInTask_.reset();
}

void SignInFlow::cancelSignIn() {
  requireMainQueue();
  // The slot is freed without waiting for the job's reply, so a new sign-in can start while the
  // old job winds down.
  if (signInTask_) {
    signInTask_->request_stop();
    signInTask_.reset();
  }
  // Closes the sheet in this turn of the queue, whereas the job's stop callback only posts a
  // request to do so.
  closeSheet();
  if (welcome_) welcome_->idle(std::nullopt, true);
}

namespace testing_only {

// Stands for a running sign-in with a stop source that no job listens to, enough for signIn() to
// refuse and cancelSignIn() to have something to stop.
void stageSignIn(SignInFlow& flow, bool running) {
  if (running)
    flow.signInTask_ = std::stop_source();
  else
    flow.signInTask_.reset();
}

void stageSetUp(SignInFlow& flow, bool running) { flow.settingUp_ = running; }

}  // namespace testing_only

// Empties the slot as it hands the promise over, so the first to come answers it and later ones
// get null. Setting a promise twice would throw std::future_error.
std::shared_ptr<std::promise<Url>> SignInFlow::takeSheetDone() {
  auto pending = std::move(sheetDone_);
  sheetDone_.reset();
  return pending;
}

// Callers take sheetDone_ first: should cancel() invoke the session's callback, it then finds
// nothing to answer.
void SignInFlow::dropSession() {
  if (!auth_) return;
  auth_->cancel();
  auth_.reset();
}

void SignInFlow::sheet(const Url& page, std::shared_ptr<std::promise<Url>> done, std::stop_token cancelled) {
  requireMainQueue();
  // A Cancel that came after the page was asked for, before this turn of the queue.
  if (cancelled.stop_requested()) return done->set_exception(std::make_exception_ptr(CancellationError()));
  // An earlier page still waiting is answered (cancelled), never left hanging.
  closeSheet();
  // Stored before start(), so the session's callback finds it however early it comes.
  sheetDone_ = done;
  auto session = WebAuthenticationSession::make(
      page, SIGNIN_SCHEME, [weak = owner_.weak()](const std::optional<Url>& callback, std::exception_ptr error) {
        auto self = weak.lock();
        if (!self) return;
        auto pending = self->signInFlow().takeSheetDone();
        if (!pending) return;
        // A returned address wins over an error. With neither, a general error is set, so the
        // waiting job still gets an answer.
        if (callback) return pending->set_value(*callback);
        if (error) return pending->set_exception(error);
        pending->set_exception(std::make_exception_ptr(ServerError(0, "the sign-in ended")));
      });
  // Throws std::bad_weak_ptr unless a shared_ptr owns the delegate.
  std::shared_ptr<WebAuthenticationPresentationContextProviding> provider = owner_.shared_from_this();
  session->presentationContextProvider = provider;
  // The session may share the browser's cookies, so someone already signed in there may not have
  // to sign in again.
  session->prefersEphemeralWebBrowserSession = false;
  auth_ = session;
  if (session->start()) {
    if (welcome_) welcome_->sheetOpened();
    return;
  }
  // The slot is emptied so that a later closeSheet() doesn't answer this promise a second time.
  if (sheetDone_ == done) sheetDone_.reset();
  done->set_exception(std::make_exception_ptr(ServerError(0, "couldn't open the sign-in page")));
}

void SignInFlow::closeSheet() {
  requireMainQueue();
  // Taken before the session is dropped, so the waiting job sees a cancellation and not what the
  // session reports when cancelled. With no sheet open, both steps do nothing.
  if (auto pending = takeSheetDone()) pending->set_exception(std::make_exception_ptr(CancellationError()));
  dropSession();
}

void SignInFlow::takeReturns(const std::vector<std::string>& urls) {
  requireMainQueue();
  for (const auto& text : urls) {
    auto url = Url::parse(text);
    // Skips text that doesn't parse, addresses that aren't sign-in returns, and returns nobody
    // waits for. Of two valid returns in one list the first is used, since it empties sheetDone_.
    if (!url || !parseSignInReturn(*url) || !sheetDone_) continue;
    takeSheetDone()->set_value(*url);
    // The answer came round the session, which is therefore still open.
    dropSession();
  }
}

std::shared_ptr<PresentationAnchor> SignInFlow::presentationAnchor() {
  requireMainQueue();
  if (welcome_ && welcome_->window() && welcome_->window()->isVisible()) return welcome_->window();
  // Without a visible welcome window, a tiny borderless window in the centre serves as the anchor;
  // it is made once and kept.
  if (!anchor_) {
    anchor_ = appkit::Window::make(appkit::makeRect(0, 0, 1, 1), appkit::StyleMask::borderless,
                                   appkit::BackingStore::buffered, true);
    anchor_->center();
  }
  return anchor_;
}

void SignInFlow::setUpThisMac(const Account& account, std::function<void()> done) {
  requireMainQueue();
  // `done` runs at once here and doesn't wait for the set-up under way, so it says nothing about
  // success.
  if (settingUp_) {
    if (done) done();
    return;
  }
  auto& menu = owner_.statusMenu();
  // Another operation holds the status menu: the set-up does not start under it.
  bool blocked = menu.busy().has_value();
  if (!blocked) {
    settingUp_ = true;
    menu.hold(settingUpText);
    owner_.draw();
  }
  // Done even when blocked, because the failure shown below needs retry and continue handlers for
  // this account.
  if (welcome_) {
    welcome_->settingUp();
    // A task of its own: the set-up it starts replaces this very closure.
    welcome_->model->onRetry = [weak = owner_.weak(), queue = queue_, account] {
      // A retry passes no `done`: the attempt before it has already called its own.
      queue->post([weak, account] {
        if (auto self = weak.lock()) self->setUpThisMac(account);
      });
    };
    welcome_->model->onContinue = [weak = owner_.weak(), account] {
      if (auto self = weak.lock()) self->continueWithoutServer(account);
    };
  }
  if (blocked) {
    // settingUp_ was left unset on this path, so a retry can start once the other operation lets
    // go of the menu.
    if (welcome_) welcome_->stepFailed("Vesk is busy (" + *menu.busy() + "): try again when that's done.", true);
    revealWelcome();
    if (done) done();
    return;
  }
  Core here = core_;
  auto progress = [weak = owner_.weak(), queue = queue_](const std::string& line) {
    // Only lines that begin with the word count: "Installing files" matches at 0 and moves the
    // checklist on from pairing, while "Now Installing" gives npos and is dropped.
    if (line.rfind("Installing", 0) != 0) return;
    queue->post([weak] {
      auto self = weak.lock();
      if (!self) return;
      const auto& welcome = self->signInFlow().welcome_;
      if (!welcome) return;
      welcome->step(StepID::pairing, StepState::done);
      welcome->step(StepID::installing, StepState::running);
    });
  };
  // The stop token is ignored and no handle is kept, so cancelSignIn() does not stop a set-up that
  // has begun.
  TaskRunner::shared().postTaskAndReply(
      owner_.weak(), [here, account, progress](std::stop_token) { return here.pairWithDevice(account, progress); },
      [weak = owner_.weak(), account, done](Outcome<Paired> paired) {
        auto self = weak.lock();
        if (!self) return;
        auto& flow = self->signInFlow();
        std::exception_ptr error = paired.error();
        if (!error) {
          if (flow.welcome_) {
            flow.welcome_->step(StepID::installing, StepState::done);
            flow.welcome_->step(StepID::starting, StepState::done);
          }
          const auto& name = paired.value().name;
          self->statusMenu().setPhase(Connecting{"Connected as " + name + ": starting…"});
          self->finishSignIn(account, name);
        } else {
          if (flow.welcome_) {
            // Trying again can't cure a missing permission, so this case passes false where other
            // failures pass true.
            if (serverStatus(error) == 403)
              flow.welcome_->stepFailed(
                  "Your account can't have servers of its own yet: ask the admin to turn on Their own servers "
                  "for you. Vesk works here without it.",
                  false);
            else
              flow.welcome_->stepFailed(say(error), true);
          }
          self->revealWelcome();
        }
        // Cleared, and the menu released, before `done` runs, so a callback that starts another
        // set-up isn't turned away.
        flow.settingUp_ = false;
        self->statusMenu().release(settingUpText);
        self->draw();
        if (done) done();
      });
}

void SignInFlow::finishSignIn(const Account& account, const std::optional<std::string>& name) {
  requireMainQueue();
  if (welcome_) welcome_->done(name);
  owner_.refresh();
  // The welcome window may have gone by the time this runs; the web window opens all the same.
  queue_->postAfter(MainQueue::Duration(finishDelay), [weak = owner_.weak(), account] {
    auto self = weak.lock();
    if (!self) return;
    auto& welcome = self->signInFlow().welcome_;
    if (welcome) {
      // Without its delegate the window has nobody to report this close to, so it isn't handled as
      // the person closing it.
      if (auto window = welcome->window()) window->setDelegate(std::weak_ptr<appkit::WindowDelegate>());
      welcome->close();
      // `welcome` refers to the member itself, so this makes the next showWelcome() build a new
      // window.
      welcome.reset();
    }
    bringUp();
    self->showWeb(account, std::nullopt);
  });
}

void SignInFlow::continueWithoutServer(const Account& account) {
  requireMainQueue();
  auto paired = core_.state();
  // A name in the saved state means this Mac was paired. That pairing is undone first; otherwise
  // there is nothing to wait for.
  if (!paired || !paired->name) return finishSignIn(account, std::nullopt);
  if (welcome_) welcome_->model->working = true;
  Core here = core_;
  TaskRunner::shared().postTaskAndReply(
      owner_.weak(), [here](std::stop_token) { here.disconnect(true); },
      [weak = owner_.weak(), account](Outcome<Done>) {
        auto self = weak.lock();
        if (!self) return;
        if (const auto& welcome = self->signInFlow().welcome_) welcome->model->working = false;
        // The outcome of the disconnect isn't looked at: the sign-in finishes even if it failed.
        self->finishSignIn(account, std::nullopt);
      });
}

void SignInFlow::revealWelcome() {
  requireMainQueue();
  // A window already on screen is left alone, so the application isn't brought to the front again.
  if (!welcome_ || (welcome_->window() && welcome_->window()->isVisible())) return;
  bringUp();
  welcome_->showWindow();
}

std::optional<std::string> SignInFlow::useServer(const std::string& text) {
  requireMainQueue();
  auto normalized = normalizeServer(text);
  if (!normalized) return "That isn't a server address (https://… , or this Mac's own).";
  core_.setServer(*normalized);
  // Read back because setServer() may leave another server in force. If B is asked for while this
  // Mac runs sessions for A, `inForce` is A and the text returned names it; null means the change
  // took.
  std::string inForce = core_.server();
  if (welcome_) welcome_->model->server = inForce;
  owner_.draw();
  if (inForce == *normalized) return std::nullopt;
  return "This Mac runs sessions for " + keychainAccount(inForce) +
         ". To use another server, turn that off first (Settings › This Mac).";
}

SignInFlow::SessionsHere SignInFlow::sessionsHere() const {
  requireMainQueue();
  // The first obstacle found supplies the note, so an install made by a command is reported even
  // when the bundle also needs moving.
  if (auto other = Installer::otherInstall(core_.paths))
    return {"This Mac is a server already (" + *other + "), joined with a command.", false};
  if (environment_.bundleNeedsMove()) return {"Move Vesk to Applications first, to run sessions on this Mac.", false};
  auto paired = core_.state();
  if (paired && paired->name) {
    // The saved state can still carry a name after the server was removed; the phase tells, and
    // sessions are offered again.
    if (owner_.statusMenu().phase().is<Removed>()) return {std::nullopt, true};
    return {"This Mac is one of your servers already.", false};
  }
  return {std::nullopt, true};
}

void SignInFlow::signedOut(const std::optional<std::string>& why) {
  requireMainQueue();
  owner_.windows().dropMain();
  Application::shared().setActivationPolicy(ActivationPolicy::regular);
  showWelcome(std::nullopt);
  // showWelcome() has just made sure that welcome_ isn't null, which this line and the next rely
  // on.
  welcome_->model->working = true;
  welcome_->idle("Signing out…", false);
  Core here = core_;
  TaskRunner::shared().postTaskAndReply(
      owner_.weak(), [here](std::stop_token) { here.signOut(); },
      [weak = owner_.weak(), why](Outcome<Done>) {
        auto self = weak.lock();
        if (!self) return;
        // Web data goes only after the sign-out job has ended, whether or not it succeeded. The
        // closure holds the delegate strongly until the removal is over, and `why` is shown then.
        WebsiteDataStore::defaultDataStore()->removeAllData([self, why] {
          if (const auto& welcome = self->signInFlow().welcome_) {
            welcome->model->working = false;
            welcome->idle(why, true);
          }
          self->draw();
        });
      });
}

void SignInFlow::showWelcome(const std::optional<std::string>& message) {
  requireMainQueue();
  // The window is built on first use, or again after finishSignIn() dropped it. Its handlers hold
  // the delegate weakly, since the delegate owns this flow and the flow owns the window: strong
  // pointers would form a cycle.
  if (!welcome_) {
    auto made = WelcomeWindow::make();
    auto weakSelf = owner_.weak();
    made->model->onSignIn = [weakSelf](bool runSessions) {
      if (auto self = weakSelf.lock()) self->signIn(runSessions);
    };
    made->model->onCancel = [weakSelf] {
      if (auto self = weakSelf.lock()) self->cancelSignIn();
    };
    made->model->onMove = [weakSelf] {
      if (auto self = weakSelf.lock()) self->moveToApplications();
    };
    made->model->onServer = [weakSelf](const std::string& text) -> std::optional<std::string> {
      auto self = weakSelf.lock();
      if (!self) return std::nullopt;
      return self->useServer(text);
    };
    made->onClose = [weakSelf] {
      auto self = weakSelf.lock();
      if (!self) return;
      const auto& welcome = self->signInFlow().welcome_;
      // Closing the window counts as Cancel only while signing in; a set-up goes on without it.
      if (welcome && welcome->model->phase.get().is<SignInPhase::SigningIn>()) self->cancelSignIn();
      self->windowClosed();
    };
    welcome_ = made;
  }
  // Worked out on each call, because a pairing or another install may have appeared since the
  // window was last shown.
  auto here = sessionsHere();
  welcome_->show(core_.server(), here.note, here.can, environment_.bundleNeedsMove());
  if (message) welcome_->idle(message, true);
  welcome_->showWindow();
  if (welcome_->window()) welcome_->window()->makeKeyAndOrderFront();
}

}  // namespace vesk
