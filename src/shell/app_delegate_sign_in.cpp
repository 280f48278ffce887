/*
 * Takes a person from the sign-in page to a working window, and back out again. A background job
 * runs the sign-in and waits on a promise while the main queue shows the page; the answer comes
 * from the web session, from a URL opened in the app, or from a cancel. The account then leads
 * straight to the web window or first through pairing this Mac, with the welcome window showing
 * the steps. `signInID` marks the newest attempt, `sheetDone_` the unanswered page, and
 * `settingUp` a pairing in progress.
 */
#include "shell/app_delegate.hpp"

#include <chrono>

#include "core/device_sign_in.hpp"
#include "core/installer.hpp"
#include "foundation/constants.hpp"
#include "foundation/keychain.hpp"
#include "foundation/normalize_server.hpp"
#include "base/errors.hpp"
#include "base/task_runner.hpp"
#include "platform/web/website_data_store.hpp"

namespace vesk {

namespace {
using appkit::ActivationPolicy;
using appkit::Application;
using StepID = SignInModel::StepID;
using StepState = SignInModel::StepState;

constexpr double finishDelay = 1.1;
// One constant for setting and releasing `busy`: releaseBusy() compares texts, so two differing
// copies would leave the menu busy for good.
constexpr const char* settingUpText = "Making this Mac a server…";

void bringUp() {
  auto& application = Application::shared();
  application.setActivationPolicy(ActivationPolicy::regular);
  application.activate(true);
}

// Callers may be on the job's thread or inside request_stop(), which runs stop callbacks on the
// spot; posting keeps the sheet's state on the main queue.
void postCloseSheet(const std::weak_ptr<AppDelegate>& weak) {
  mainQueue().post([weak] {
    if (auto self = weak.lock()) self->closeSheet();
  });
}
}  // namespace

void AppDelegate::signIn(bool runSessions) {
  if (signInTask || settingUp) return;
  std::string server = core.server();
  // Each attempt gets a higher number. If attempt 1 is cancelled and attempt 2 started, a late
  // reply carrying 1 no longer matches and can't reset the new task.
  int id = ++signInID;
  if (welcome) welcome->signingIn();
  auto self = shared_from_this();
  std::weak_ptr<AppDelegate> weakSelf = self;
  // Runs in the job and blocks it at answer.get() until the main queue fulfils the promise, so it
  // must never be called on the main queue: it would wait for itself. The sheet is posted before
  // the stop callback is registered, so a stop's closeSheet() comes after it in the queue and
  // finds the page to cancel.
  DeviceSignIn::Open open = [self](const Url& page, std::stop_token token) -> Url {
    if (token.stop_requested()) throw CancellationError();
    auto done = std::make_shared<std::promise<Url>>();
    auto answer = done->get_future();
    mainQueue().post([self, page, done, token] { self->sheet(page, done, token); });
    std::stop_callback onStop(token, [weak = std::weak_ptr<AppDelegate>(self)] { postCloseSheet(weak); });
    return answer.get();
  };
  Core here = core;
  // Cancel, and quitting, stop the job: its stop token ends the sign-in's requests.
  signInTask = TaskRunner::shared().postTaskAndReply(
      weakSelf,
      [here, server, open, weakSelf](std::stop_token stop) {
        DeviceSignIn signIn(server, "mac-" + here.clientID());
        auto cancelSheet = [weakSelf] { postCloseSheet(weakSelf); };
        auto signedIn = signIn.run(open, cancelSheet, [](const std::string&) {}, stop);
        // The last point where a cancel keeps the account from being stored; a stop that arrives
        // after this check leaves it saved.
        if (stop.stop_requested()) throw CancellationError();
        return here.keepSignIn(signedIn, server);
      },
      [weakSelf, id, runSessions](Outcome<Account> account) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (!account.ok()) return self->signInEnded(id, account.error());
        // A cancelled or replaced sign-in keeps its account but leaves the window
        // to whoever owns it now.
        self->draw();
        if (!self->isCurrentSignIn(id)) return;
        // The task handle is held until the set-up calls back, so signIn() turns away a second
        // attempt while this Mac is still being paired.
        if (runSessions) return self->setUpThisMac(account.value(), [self, id] { self->signInEnded(id, nullptr); });
        self->finishSignIn(account.value(), std::nullopt);
        self->signInEnded(id, nullptr);
      });
}

// A null error means success: the welcome window is left as it is and just the task is dropped. A
// cancel goes back to idle without a message.
void AppDelegate::signInEnded(int id, std::exception_ptr error) {
  if (id != signInID) return;
  if (error && welcome) {
    if (isCancel(error)) welcome->idle(std::nullopt, true);
    else welcome->idle(say(error), true);
  }
  signInTask.reset();
}

// Dropping the handle at once lets a new sign-in start without waiting for the stopped job to
// reply. Does no harm when nothing is running.
void AppDelegate::cancelSignIn() {
  if (signInTask) {
    signInTask->request_stop();
    signInTask.reset();
  }
  closeSheet();
  if (welcome) welcome->idle(std::nullopt, true);
}

void AppDelegate::sheet(const Url& page, std::shared_ptr<std::promise<Url>> done, std::stop_token cancelled) {
  // A Cancel that came after the page was asked for, before this turn of the queue.
  if (cancelled.stop_requested()) return done->set_exception(std::make_exception_ptr(CancellationError()));
  // An earlier page still waiting is answered (cancelled), never left hanging.
  closeSheet();
  // Whoever answers the page moves `sheetDone_` out first. A promise can be set once and throws
  // the second time, so an empty `sheetDone_` tells the others that the answer has been given.
  sheetDone_ = done;
  auto session = WebAuthenticationSession::make(
      page, SIGNIN_SCHEME, [weak = weak()](const std::optional<Url>& callback, std::exception_ptr error) {
        auto self = weak.lock();
        if (!self || !self->sheetDone_) return;
        auto pending = std::move(self->sheetDone_);
        self->sheetDone_.reset();
        if (callback) return pending->set_value(*callback);
        if (error) return pending->set_exception(error);
        pending->set_exception(std::make_exception_ptr(ServerError(0, "the sign-in ended")));
      });
  std::shared_ptr<WebAuthenticationPresentationContextProviding> provider = shared_from_this();
  session->presentationContextProvider = provider;
  // Shares the browser's cookies, so someone already signed in there may not have to type a
  // password again.
  session->prefersEphemeralWebBrowserSession = false;
  auth = session;
  if (session->start()) {
    if (welcome) welcome->sheetOpened();
    return;
  }
  if (sheetDone_ == done) sheetDone_.reset();
  done->set_exception(std::make_exception_ptr(ServerError(0, "couldn't open the sign-in page")));
}

// The promise is taken before the session is cancelled: if cancel() runs the session's callback,
// it finds `sheetDone_` empty and leaves the answer alone.
void AppDelegate::closeSheet() {
  if (sheetDone_) {
    auto pending = std::move(sheetDone_);
    sheetDone_.reset();
    pending->set_exception(std::make_exception_ptr(CancellationError()));
  }
  if (auth) {
    auth->cancel();
    auth.reset();
  }
}

// The other way back from the sign-in page: the return address arrives as a URL opened in the app.
// The first that parses answers the waiting page; further ones are skipped because `sheetDone_` is
// empty by then.
void AppDelegate::openURLs(const std::vector<std::string>& urls) {
  for (const auto& text : urls) {
    auto url = Url::parse(text);
    if (!url || !parseSignInReturn(*url) || !sheetDone_) continue;
    auto pending = std::move(sheetDone_);
    sheetDone_.reset();
    pending->set_value(*url);
    if (auth) {
      auth->cancel();
      auth.reset();
    }
  }
  if (!windowOpen()) open(std::nullopt);
}

// The session needs a window to attach to. When the welcome window isn't visible, a centred 1 by 1
// borderless one stands in, and it is kept for later calls.
std::shared_ptr<PresentationAnchor> AppDelegate::presentationAnchor(WebAuthenticationSession&) {
  if (welcome && welcome->window() && welcome->window()->isVisible()) return welcome->window();
  if (!anchor) {
    anchor = appkit::Window::make(appkit::makeRect(0, 0, 1, 1), appkit::StyleMask::borderless,
                                  appkit::BackingStore::buffered, true);
    anchor->center();
  }
  return anchor;
}

// Pairs this Mac and shows it as steps in the welcome window. `done` may be empty, as it is on a
// retry. It is called on the early returns too, because signIn() relies on it to let go of its
// task.
void AppDelegate::setUpThisMac(const Account& account, std::function<void()> done) {
  if (settingUp) {
    if (done) done();
    return;
  }
  // Another operation holds the status menu: the set-up does not start under it.
  bool blocked = busy.has_value();
  if (!blocked) {
    settingUp = true;
    busy = settingUpText;
    draw();
  }
  if (welcome) {
    welcome->settingUp();
    // A task of its own: the set-up it starts replaces this very closure.
    welcome->model->onRetry = [weak = weak(), account] {
      mainQueue().post([weak, account] {
        if (auto self = weak.lock()) self->setUpThisMac(account);
      });
    };
    welcome->model->onContinue = [weak = weak(), account] {
      if (auto self = weak.lock()) self->continueWithoutServer(account);
    };
  }
  if (blocked) {
    if (welcome) welcome->stepFailed("Vesk is busy (" + *busy + "): try again when that's done.", true);
    revealWelcome();
    if (done) done();
    return;
  }
  Core here = core;
  auto progress = [weak = weak()](const std::string& line) {
    // Just lines beginning with "Installing" move the steps on: pairing is ticked and installing
    // starts. Other lines change nothing here.
    if (line.rfind("Installing", 0) != 0) return;
    mainQueue().post([weak] {
      auto self = weak.lock();
      if (!self || !self->welcome) return;
      self->welcome->step(StepID::pairing, StepState::done);
      self->welcome->step(StepID::installing, StepState::running);
    });
  };
  TaskRunner::shared().postTaskAndReply(
      weak(), [here, account, progress](std::stop_token) { return here.pairWithDevice(account, progress); },
          [weak = weak(), account, done](Outcome<Paired> paired) {
            auto self = weak.lock();
            if (!self) return;
            std::exception_ptr error = paired.error();
            if (!error) {
              if (self->welcome) {
                self->welcome->step(StepID::installing, StepState::done);
                self->welcome->step(StepID::starting, StepState::done);
              }
              const auto& name = paired.value().name;
              self->phase = Connecting{"Connected as " + name + ": starting…"};
              self->finishSignIn(account, name);
            } else {
              if (self->welcome) {
                if (serverStatus(error) == 403)
                  self->welcome->stepFailed(
                      "Your account can't have servers of its own yet: ask the admin to turn on Their own servers "
                      "for you. Vesk works here without it.",
                      false);
                else
                  self->welcome->stepFailed(say(error), true);
              }
              self->revealWelcome();
            }
            // Cleared on success and failure alike; left set, the guards in signIn() and
            // runSessions() would turn away later attempts.
            self->settingUp = false;
            self->releaseBusy(settingUpText);
            self->draw();
            if (done) done();
          });
}

void AppDelegate::finishSignIn(const Account& account, const std::optional<std::string>& name) {
  if (welcome) welcome->done(name);
  refresh();
  mainQueue().postAfter(MainQueue::Duration(finishDelay), [weak = weak(), account] {
    auto self = weak.lock();
    if (!self) return;
    if (self->welcome) {
      // The delegate is removed first so that this close isn't taken for the person closing the
      // window.
      if (auto window = self->welcome->window()) window->setDelegate(std::weak_ptr<appkit::WindowDelegate>());
      self->welcome->close();
      self->welcome.reset();
    }
    bringUp();
    self->showWeb(account, std::nullopt);
  });
}

// Undoes a pairing only if one was saved with a name; otherwise there is nothing to disconnect.
// The outcome is ignored, so a failed disconnect doesn't hold up the sign-in.
void AppDelegate::continueWithoutServer(const Account& account) {
  auto paired = core.state();
  if (!paired || !paired->name) return finishSignIn(account, std::nullopt);
  if (welcome) welcome->model->working = true;
  Core here = core;
  TaskRunner::shared().postTaskAndReply(
      weak(), [here](std::stop_token) { here.disconnect(true); },
          [weak = weak(), account](Outcome<Done>) {
            auto self = weak.lock();
            if (!self) return;
            if (self->welcome) self->welcome->model->working = false;
            self->finishSignIn(account, std::nullopt);
          });
}

void AppDelegate::revealWelcome() {
  if (!welcome || (welcome->window() && welcome->window()->isVisible())) return;
  bringUp();
  welcome->showWindow();
}

// Returns nothing when the address is in force, or else a message to show. The server is read back
// after setting it because core may keep another: the new one is stored, but the message names the
// one that still applies.
std::optional<std::string> AppDelegate::useServer(const std::string& text) {
  auto normalized = normalizeServer(text);
  if (!normalized) return "That isn't a server address (https://… , or this Mac's own).";
  core.setServer(*normalized);
  std::string inForce = core.server();
  if (welcome) welcome->model->server = inForce;
  draw();
  if (inForce == *normalized) return std::nullopt;
  return "This Mac runs sessions for " + keychainAccount(inForce) +
         ". To use another server, turn that off first (Settings › This Mac).";
}

// Says whether sessions can be started here, with a note when they can't. The order matters: a
// server joined with a command rules it out before the app's location or own pairing is looked at.
// A saved pairing blocks it too, unless the phase is Removed, when pairing again is allowed.
AppDelegate::SessionsHere AppDelegate::sessionsHere() const {
  if (auto other = Installer::otherInstall(core.paths))
    return {"This Mac is a server already (" + *other + "), joined with a command.", false};
  if (environment.needsMove && environment.needsMove(environment.bundle))
    return {"Move Vesk to Applications first, to run sessions on this Mac.", false};
  auto paired = core.state();
  if (paired && paired->name) {
    if (phase.is<Removed>()) return {std::nullopt, true};
    return {"This Mac is one of your servers already.", false};
  }
  return {std::nullopt, true};
}

// Drops the web window by hand, so `mainShown` is reset here and not by the window's watcher.
// showWelcome() makes sure `welcome` exists before it is used below.
void AppDelegate::signedOut(const std::optional<std::string>& why) {
  if (main) {
    if (auto window = main->window()) {
      window->setDelegate(std::weak_ptr<appkit::WindowDelegate>());
      window->close();
    }
    main.reset();
  }
  mainShown = false;
  Application::shared().setActivationPolicy(ActivationPolicy::regular);
  showWelcome(std::nullopt);
  welcome->model->working = true;
  welcome->idle("Signing out…", false);
  Core here = core;
  TaskRunner::shared().postTaskAndReply(
      weak(), [here](std::stop_token) { here.signOut(); },
          [weak = weak(), why](Outcome<Done>) {
            auto self = weak.lock();
            if (!self) return;
            // Web data is wiped after signOut() has finished, whatever its outcome, and the window
            // stays in its working state until both are over.
            WebsiteDataStore::defaultDataStore()->removeAllData([self, why] {
              if (self->welcome) {
                self->welcome->model->working = false;
                self->welcome->idle(why, true);
              }
              self->draw();
            });
          });
}

}  // namespace vesk
