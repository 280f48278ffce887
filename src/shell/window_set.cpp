/*
 * Opens, reuses and closes the application's windows, and steps back to the menu bar when the last
 * one is gone. open() shows the web window for an account with a token and the welcome window
 * otherwise. Each window made here gets a watcher as its delegate, and the watcher's closing
 * callback leads to windowClosed(). That check runs in a later queue turn and changes the
 * activation policy only if no window remains. dropMain() detaches the watcher first, so it
 * bypasses this path.
 */
#include "shell/window_set.hpp"

#include "interface/about_view.hpp"
#include "interface/kit_window.hpp"
#include "interface/settings_view.hpp"
#include "platform/appkit/application.hpp"
#include "shell/app_delegate.hpp"
#include "shell/bring_up.hpp"

namespace vesk {

namespace {
using appkit::ActivationPolicy;
using appkit::Application;

bool isVisible(const std::shared_ptr<appkit::Window>& window) { return window && window->isVisible(); }
}  // namespace

WindowSet::WindowSet(AppDelegate& owner, const Core& core, std::shared_ptr<AppState> state,
                     std::shared_ptr<MainQueue> queue)
    : owner_(owner), core_(core), state_(std::move(state)), queue_(std::move(queue)) {}

void WindowSet::open(const std::optional<std::string>& route) {
  requireMainQueue();
  bringUp();
  auto account = core_.account();
  if (account && account->token()) return showWeb(*account, route);
  owner_.showWelcome(std::nullopt);
}

void WindowSet::showWeb(const Account& account, const std::optional<std::string>& route) {
  requireMainQueue();
  // A web window is tied to one server: the same server reuses it, another one closes it and makes
  // a new one.
  bool reused = main_ && main_->server == account.server;
  if (!reused) {
    // Closing the old window makes its watcher clear mainShown_, so the flag is set further down,
    // after the new window is shown.
    if (main_ && main_->window()) main_->window()->close();
    auto made = WebWindow::make(core_, account.server);
    // A window already dropped (signed out, or replaced for another server)
    // may still hear its last answer; only the current one signs out.
    made->setOnSignedOut(
        [weak = owner_.weak(), window = std::weak_ptr<WebWindow>(made)](const std::optional<std::string>& why) {
          auto self = weak.lock();
          if (!self) return;
          const auto& main = self->windows().main_;
          if (!main || main != window.lock()) return;
          self->signedOut(why);
        });
    made->setOnOpenSettings([weak = owner_.weak()] {
      if (auto self = weak.lock()) self->openSettings();
    });
    // The watcher takes the delegate's place and passes calls on to the web window, which stays
    // the inner delegate.
    if (made->window()) made->window()->setDelegate(windowWatcher(made->window(), made));
    main_ = made;
  }
  main_->showWindow();
  if (main_->window()) main_->window()->makeKeyAndOrderFront();
  mainShown_ = true;
  if (!reused) {
    queue_->post([self = owner_.shared_from_this(), route] {
      // main_ is read when the closure runs, so if the window was dropped in the meantime nothing
      // is opened.
      if (const auto& main = self->windows().main_) main->open(route);
    });
    return;
  }
  // A reused window without a route stays on the page it shows.
  if (route) main_->go(*route);
}

void WindowSet::about() {
  requireMainQueue();
  // The window is kept after closing, so a later call brings the same one back.
  if (!aboutWindow_) {
    aboutWindow_ = AboutView::makeWindow(state_);
    watchClosing(aboutWindow_);
  }
  owner_.refresh();
  bringUp();
  aboutWindow_->makeKeyAndOrderFront();
}

void WindowSet::openSettings() {
  requireMainQueue();
  if (!settingsWindow_) {
    settingsWindow_ = kitWindow("Settings", appkit::Size{480, 620}, SettingsView{state_}, false);
    watchClosing(settingsWindow_);
  }
  owner_.refresh();
  bringUp();
  settingsWindow_->makeKeyAndOrderFront();
}

void WindowSet::watchClosing(const std::shared_ptr<appkit::Window>& window) {
  requireMainQueue();
  if (!window) return;
  // These windows have no delegate of their own, so the inner one is empty.
  auto watcher = std::make_shared<WindowWatcher>(std::weak_ptr<appkit::WindowDelegate>(), [weak = owner_.weak()] {
    if (auto self = weak.lock()) self->windowClosed();
  });
  watchers_.push_back(watcher);
  window->setDelegate(watcher);
}

std::shared_ptr<appkit::WindowDelegate> WindowSet::windowWatcher(const std::shared_ptr<appkit::Window>&,
                                                                 const std::shared_ptr<appkit::WindowDelegate>& inner) {
  requireMainQueue();
  auto watcher = std::make_shared<WindowWatcher>(inner, [weak = owner_.weak()] {
    auto self = weak.lock();
    if (!self) return;
    self->windows().mainShown_ = false;
    self->windowClosed();
  });
  watchers_.push_back(watcher);
  return watcher;
}

void WindowSet::windowClosed() {
  requireMainQueue();
  // A window reports its closing while it is still visible. Checking at once would count it as
  // open, so the check waits for the next turn of the queue.
  queue_->post([weak = owner_.weak()] {
    auto self = weak.lock();
    if (!self) return;
    const auto& windows = self->windows();
    if (windows.windowOpen()) return;
    if (isVisible(windows.aboutWindow_) || isVisible(windows.settingsWindow_)) return;
    // A window in the Dock is not visible but still in use; leaving the Dock now would strand it.
    if (windows.main_ && windows.main_->window() && windows.main_->window()->isMiniaturized()) return;
    Application::shared().setActivationPolicy(ActivationPolicy::accessory);
    // With no window left, a waiting update can be installed, provided nothing is in use.
    if (std::holds_alternative<UpdatePhase::Ready>(self->updatePhase()) && !self->inUse()) self->install(true, true);
  });
}

bool WindowSet::windowOpen() const {
  requireMainQueue();
  if (main_ && isVisible(main_->window())) return true;
  const auto& welcome = owner_.signInFlow().welcome();
  return welcome && isVisible(welcome->window());
}

void WindowSet::dropMain() {
  requireMainQueue();
  if (main_) {
    if (auto window = main_->window()) {
      // Without its delegate the window closes unheard, so windowClosed() is not posted and
      // mainShown_ has to be cleared by hand below.
      window->setDelegate(std::weak_ptr<appkit::WindowDelegate>());
      window->close();
    }
    main_.reset();
  }
  mainShown_ = false;
}

namespace testing_only {

void stageMainShown(WindowSet& windows, bool shown) { windows.mainShown_ = shown; }

}  // namespace testing_only

}  // namespace vesk
