/*
 * Opens the app's windows and decides when it leaves the Dock. open() picks the web window when
 * there is an account with a token, and the welcome window otherwise. Windows report their closing
 * through watchers or callbacks to windowClosed(), which turns the app back into a menu bar one
 * when none is left. The windows' callbacks hold the delegate weakly, because the delegate owns
 * the windows.
 */
#include "shell/app_delegate.hpp"

#include "base/errors.hpp"
#include "interface/about_view.hpp"
#include "interface/kit_window.hpp"
#include "interface/settings_view.hpp"
#include "platform/appkit/alert.hpp"

namespace vesk {

namespace {
using appkit::ActivationPolicy;
using appkit::Application;

bool isVisible(const std::shared_ptr<appkit::Window>& window) { return window && window->isVisible(); }

void bringUp() {
  auto& application = Application::shared();
  application.setActivationPolicy(ActivationPolicy::regular);
  application.activate(true);
}
}  // namespace

void AppDelegate::open(const std::optional<std::string>& route) {
  bringUp();
  auto account = core.account();
  if (account && account->token()) return showWeb(*account, route);
  showWelcome(std::nullopt);
}

void AppDelegate::showMain() { open(std::nullopt); }

void AppDelegate::openHelp() { open(std::string("#/help")); }

void AppDelegate::showWeb(const Account& account, const std::optional<std::string>& route) {
  // A window belongs to one server; an account on another server gets a new one.
  bool reused = main && main->server == account.server;
  if (!reused) {
    if (main && main->window()) main->window()->close();
    auto made = WebWindow::make(core, account.server);
    // A window already dropped (signed out, or replaced for another server)
    // may still hear its last answer; only the current one signs out.
    made->setOnSignedOut([weak = weak(), window = std::weak_ptr(made)](const std::optional<std::string>& why) {
      auto self = weak.lock();
      if (!self || !self->main || self->main != window.lock()) return;
      self->signedOut(why);
    });
    made->setOnOpenSettings([weak = weak()] {
      if (auto self = weak.lock()) self->openSettings();
    });
    if (made->window()) made->window()->setDelegate(windowWatcher(made->window(), made));
    main = made;
  }
  main->showWindow();
  if (main->window()) main->window()->makeKeyAndOrderFront();
  // Set after the old window was closed above, since that window's watcher sets it to false.
  mainShown = true;
  if (!reused) {
    // The page is opened on a later turn, after the window is shown, and `main` is checked again
    // because it may have been dropped by then.
    mainQueue().post([self = shared_from_this(), route] {
      if (self->main) self->main->open(route);
    });
    return;
  }
  if (route) main->go(*route);
}

void AppDelegate::showWelcome(const std::optional<std::string>& message) {
  // The callbacks are wired once, when the window is made; what it shows is brought up to date on
  // each call below.
  if (!welcome) {
    auto made = WelcomeWindow::make();
    auto weakSelf = weak();
    made->model->onSignIn = [weakSelf](bool runSessions) {
      if (auto self = weakSelf.lock()) self->signIn(runSessions);
    };
    made->model->onCancel = [weakSelf] {
      if (auto self = weakSelf.lock()) self->cancelSignIn();
    };
    made->model->onMove = [weakSelf] {
      auto self = weakSelf.lock();
      if (!self) return;
      try {
        if (self->environment.moveAndRelaunch) self->environment.moveAndRelaunch();
      } catch (...) {
        Application::shared().activate(true);
        auto alert = appkit::Alert::make();
        alert->setMessageText("Couldn't move Vesk");
        alert->setInformativeText(say(std::current_exception()));
        alert->runModal();
      }
    };
    made->model->onServer = [weakSelf](const std::string& text) -> std::optional<std::string> {
      auto self = weakSelf.lock();
      if (!self) return std::nullopt;
      return self->useServer(text);
    };
    // Closing the window in the middle of a sign-in counts as Cancel; otherwise the job would go
    // on waiting for its page.
    made->onClose = [weakSelf] {
      auto self = weakSelf.lock();
      if (!self) return;
      if (self->welcome && self->welcome->model->phase.get().is<SignInPhase::SigningIn>()) self->cancelSignIn();
      self->windowClosed();
    };
    welcome = made;
  }
  auto here = sessionsHere();
  bool canMove = environment.needsMove && environment.needsMove(environment.bundle);
  welcome->show(core.server(), here.note, here.can, canMove);
  if (message) welcome->idle(message, true);
  welcome->showWindow();
  if (welcome->window()) welcome->window()->makeKeyAndOrderFront();
}

void AppDelegate::about() {
  if (!aboutWindow) {
    aboutWindow = AboutView::makeWindow(state);
    watchClosing(aboutWindow);
  }
  refresh();
  bringUp();
  aboutWindow->makeKeyAndOrderFront();
}

void AppDelegate::openSettings() {
  if (!settingsWindow) {
    settingsWindow = kitWindow("Settings", appkit::Size{480, 620}, SettingsView{state}, false);
    watchClosing(settingsWindow);
  }
  refresh();
  bringUp();
  settingsWindow->makeKeyAndOrderFront();
}

// The window holds its delegate weakly, so `watchers` keeps the watcher alive; without that it
// would be gone when this method returns.
void AppDelegate::watchClosing(const std::shared_ptr<appkit::Window>& window) {
  if (!window) return;
  auto watcher = std::make_shared<WindowWatcher>(std::weak_ptr<appkit::WindowDelegate>(), [weak = weak()] {
    if (auto self = weak.lock()) self->windowClosed();
  });
  watchers.push_back(watcher);
  window->setDelegate(watcher);
}

std::shared_ptr<appkit::WindowDelegate> AppDelegate::windowWatcher(
    const std::shared_ptr<appkit::Window>&, const std::shared_ptr<appkit::WindowDelegate>& inner) {
  // `inner` is the web window's own delegate, handed to the watcher because a window has room for
  // just one.
  auto watcher = std::make_shared<WindowWatcher>(inner, [weak = weak()] {
    auto self = weak.lock();
    if (!self) return;
    self->mainShown = false;
    self->windowClosed();
  });
  watchers.push_back(watcher);
  return watcher;
}

// Posted, not done at once, because a window that is just closing can still count as visible, and
// a replacement may be shown in the same turn.
void AppDelegate::windowClosed() {
  mainQueue().post([weak = weak()] {
    auto self = weak.lock();
    if (!self) return;
    if (self->windowOpen()) return;
    if (isVisible(self->aboutWindow) || isVisible(self->settingsWindow)) return;
    // A minimised window isn't visible, but it lives in the Dock, so the app must stay there too.
    if (self->main && self->main->window() && self->main->window()->isMiniaturized()) return;
    Application::shared().setActivationPolicy(ActivationPolicy::accessory);
    // With no window left and the app not in use, a ready update can go in without interrupting
    // anyone.
    if (std::holds_alternative<UpdatePhase::Ready>(self->updatePhase()) && !self->inUse()) self->install(true, true);
  });
}

// Settings and About don't count here; windowClosed() looks at them separately.
bool AppDelegate::windowOpen() const {
  if (main && isVisible(main->window())) return true;
  return welcome && isVisible(welcome->window());
}

}  // namespace vesk
