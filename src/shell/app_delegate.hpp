#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/main_queue.hpp"
#include "base/url.hpp"
#include "core/core.hpp"
#include "core/update_policy.hpp"
#include "core/updater.hpp"
#include "foundation/account.hpp"
#include "interface/app_state.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/menu.hpp"
#include "platform/appkit/responder.hpp"
#include "platform/appkit/window.hpp"
#include "platform/auth/web_auth_session.hpp"
#include "shell/app_actions.hpp"
#include "shell/shell_environment.hpp"
#include "shell/sign_in_flow.hpp"
#include "shell/status_menu.hpp"
#include "shell/window_set.hpp"

namespace vesk {

// The one object that makes the executable a menu-bar application: it owns the
// core, the updater, the shared AppState, and the collaborators that hold the rest
// (the status menu, the windows, the sign-in and set-up, the actions); its own
// methods are the surface the platform, the menus and the views reach, and forward
// to them. Main queue only; held by shared_ptr, since every closure it hands out
// holds it weakly.
class AppDelegate : public appkit::ApplicationDelegate,
                    public appkit::MenuDelegate,
                    public appkit::Responder,
                    public WebAuthenticationPresentationContextProviding,
                    public std::enable_shared_from_this<AppDelegate> {
 public:
  AppDelegate();
  AppDelegate(Core core, ShellEnvironment environment);
  ~AppDelegate() override;

  const Core core;
  const ShellEnvironment environment;
  const std::shared_ptr<AppState> state;

  StatusMenu& statusMenu() { return statusMenu_; }
  const StatusMenu& statusMenu() const { return statusMenu_; }
  WindowSet& windows() { return windows_; }
  const WindowSet& windows() const { return windows_; }
  SignInFlow& signInFlow() { return signInFlow_; }
  const SignInFlow& signInFlow() const { return signInFlow_; }
  AppActions& actions() { return actions_; }

  // What the collaborators' closures hold.
  std::weak_ptr<AppDelegate> weak() { return weak_from_this(); }

  // Made on first use and kept.
  const std::shared_ptr<Updater>& updater();
  UpdatePhase updatePhase();
  void install(bool relaunch, bool background);

  // Application lifecycle.
  void applicationDidFinishLaunching() override;
  bool applicationShouldHandleReopen(bool hasVisibleWindows) override;
  bool applicationShouldTerminateAfterLastWindowClosed() override;
  void applicationWillTerminate() override;
  void openURLs(const std::vector<std::string>& urls) override;
  void wireState();
  bool inUse() const;

  // Menu actions by selector.
  bool respondsTo(const std::string& action) const override;
  void perform(const std::string& action, appkit::MenuItem* sender) override;
  std::optional<bool> validateMenuItem(const appkit::MenuItem& item) const override;

  // Windows.
  void open(const std::optional<std::string>& route) { windows_.open(route); }
  void showMain() { open(std::nullopt); }
  void openHelp() { open(std::string("#/help")); }
  void showWeb(const Account& account, const std::optional<std::string>& route) { windows_.showWeb(account, route); }
  void showWelcome(const std::optional<std::string>& message) { signInFlow_.showWelcome(message); }
  void about() { windows_.about(); }
  void openSettings() { windows_.openSettings(); }
  void watchClosing(const std::shared_ptr<appkit::Window>& window) { windows_.watchClosing(window); }
  std::shared_ptr<appkit::WindowDelegate> windowWatcher(const std::shared_ptr<appkit::Window>& window,
                                                        const std::shared_ptr<appkit::WindowDelegate>& inner) {
    return windows_.windowWatcher(window, inner);
  }
  void windowClosed() { windows_.windowClosed(); }
  bool windowOpen() const { return windows_.windowOpen(); }

  // Sign-in and server set-up.
  void signIn(bool runSessions) { signInFlow_.signIn(runSessions); }
  void cancelSignIn() { signInFlow_.cancelSignIn(); }
  // Shows the sign-in page; `done` gets the way back or the error, a cancellation
  // when `cancelled` was already requested. Main queue.
  void sheet(const Url& page, std::shared_ptr<std::promise<Url>> done, std::stop_token cancelled = {}) {
    signInFlow_.sheet(page, std::move(done), std::move(cancelled));
  }
  void closeSheet() { signInFlow_.closeSheet(); }
  std::shared_ptr<PresentationAnchor> presentationAnchor(WebAuthenticationSession&) override {
    return signInFlow_.presentationAnchor();
  }
  // `done` runs on the main queue when the set-up has ended either way.
  void setUpThisMac(const Account& account, std::function<void()> done = {}) {
    signInFlow_.setUpThisMac(account, std::move(done));
  }
  void finishSignIn(const Account& account, const std::optional<std::string>& name) {
    signInFlow_.finishSignIn(account, name);
  }
  void continueWithoutServer(const Account& account) { signInFlow_.continueWithoutServer(account); }
  void revealWelcome() { signInFlow_.revealWelcome(); }
  std::optional<std::string> useServer(const std::string& text) { return signInFlow_.useServer(text); }
  using SessionsHere = SignInFlow::SessionsHere;
  SessionsHere sessionsHere() const { return signInFlow_.sessionsHere(); }
  void signedOut(const std::optional<std::string>& why) { signInFlow_.signedOut(why); }

  // Status item and menu.
  void refresh() { statusMenu_.refresh(); }
  void menuWillOpen(appkit::Menu&) override { refresh(); }
  void draw() { statusMenu_.draw(); }
  void syncState() { statusMenu_.syncState(); }
  std::shared_ptr<appkit::MenuItem> add(const std::string& title, const std::string& action, bool enabled,
                                        const std::string& key = "") {
    return statusMenu_.add(title, action, enabled, key);
  }

  // Actions and alerts.
  bool confirm(const std::string& title, const std::string& text, const std::string& button) {
    return actions_.confirm(title, text, button);
  }
  void show(const std::string& title, const std::exception_ptr& error) { actions_.show(title, error); }
  void note(const std::string& title, const std::string& text) { actions_.note(title, text); }
  void runSessions() { actions_.runSessions(); }
  void restartWorker() { actions_.restartWorker(); }
  void showLog() { actions_.showLog(); }
  void disconnect() { actions_.disconnect(); }
  void uninstall() { actions_.uninstall(); }
  void run(const std::string& title, std::function<void()> operation) { actions_.run(title, std::move(operation)); }
  void signOutFromMenu() { actions_.signOutFromMenu(); }
  void checkForUpdates() { actions_.checkForUpdates(); }
  void applyUpdate() { actions_.applyUpdate(); }
  void openDownload() { actions_.openDownload(); }
  bool offerMove() { return actions_.offerMove(); }
  void moveToApplications() { actions_.moveToApplications(); }
  void setOpenAtLogin(bool on) { actions_.setOpenAtLogin(on); }
  void acknowledgements() { actions_.acknowledgements(); }
  void getClaude() { actions_.getClaude(); }
  void quit() { actions_.quit(); }
  void trashAndQuit() { actions_.trashAndQuit(); }
  void webCommand(const std::string& action, appkit::MenuItem* sender) { actions_.webCommand(action, sender); }

  // Where the person learns how to install the worker's coding tool.
  static constexpr const char* claudeCodePage = "https://www.anthropic.com/claude-code";

 private:
  std::shared_ptr<Updater> updater_;
  StatusMenu statusMenu_;
  WindowSet windows_;
  SignInFlow signInFlow_;
  AppActions actions_;
};

}  // namespace vesk
