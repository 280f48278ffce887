#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "core/phase.hpp"
#include "core/update_policy.hpp"
#include "core/updater.hpp"
#include "foundation/account.hpp"
#include "interface/app_state.hpp"
#include "interface/welcome_window.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/menu.hpp"
#include "platform/appkit/responder.hpp"
#include "platform/appkit/status_item.hpp"
#include "platform/appkit/window.hpp"
#include "platform/auth/web_auth_session.hpp"
#include "base/main_queue.hpp"
#include "base/url.hpp"
#include "shell/window_watcher.hpp"
#include "web/web_window.hpp"

namespace vesk {

// What the application delegate reads of the process and the system, gathered so
// that tests can put stand-ins in place. The defaults are the running process's.
struct ShellEnvironment {
  // The command-line arguments and one environment variable.
  std::function<std::vector<std::string>()> arguments;
  std::function<std::optional<std::string>(const std::string&)> environment;
  // The running application bundle (the executable's folder without one).
  std::filesystem::path bundle;
  std::function<bool(const std::filesystem::path&)> needsMove;
  // Returns only by throwing.
  std::function<void()> moveAndRelaunch;
  std::function<std::shared_ptr<Updater>(const Core&)> makeUpdater;
  // The bundle's "Acknowledgements.txt", when there is one.
  std::function<std::optional<std::filesystem::path>()> acknowledgements;
  // Tests only: the updater's phase and install as the shell sees them.
  std::function<UpdatePhase()> updatePhase;
  std::function<void(bool relaunch, bool background)> install;
  // Tests only: how the shell learns the connection phase, and the forced
  // operation of "Do it here" (the core's otherwise).
  std::function<Phase(const Core&)> phase;
  std::function<void(const Core&, bool uninstalling)> forced;

  static ShellEnvironment current();
};

// The one object that makes the executable a menu-bar application: it owns the
// core, the updater, the shared AppState, the status item and its menu, every
// window, the sign-in sheet and the state of a sign-in or server set-up. Main
// queue only; held by shared_ptr, since every closure it hands out holds it weakly.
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
  const std::shared_ptr<appkit::Menu> menu;

  std::shared_ptr<appkit::StatusItem> item;
  Phase phase;
  std::optional<std::string> busy;
  std::optional<MainQueue::TimerId> timer;
  std::shared_ptr<WebAuthenticationSession> auth;
  std::optional<std::stop_source> signInTask;
  int signInID = 0;
  bool settingUp = false;
  std::shared_ptr<appkit::Window> anchor;
  std::shared_ptr<WebWindow> main;
  std::shared_ptr<WelcomeWindow> welcome;
  std::shared_ptr<appkit::Window> aboutWindow;
  std::shared_ptr<appkit::Window> settingsWindow;
  bool background = false;
  bool mainShown = false;
  std::vector<std::shared_ptr<WindowWatcher>> watchers;

  // Made on first use and kept.
  const std::shared_ptr<Updater>& updater();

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
  void open(const std::optional<std::string>& route);
  void showMain();
  void openHelp();
  void showWeb(const Account& account, const std::optional<std::string>& route);
  void showWelcome(const std::optional<std::string>& message);
  void about();
  void openSettings();
  void watchClosing(const std::shared_ptr<appkit::Window>& window);
  std::shared_ptr<appkit::WindowDelegate> windowWatcher(const std::shared_ptr<appkit::Window>& window,
                                                        const std::shared_ptr<appkit::WindowDelegate>& inner);
  void windowClosed();
  bool windowOpen() const;

  // Sign-in and server set-up.
  void signIn(bool runSessions);
  void cancelSignIn();
  // Shows the sign-in page; `done` gets the way back or the error, a cancellation
  // when `cancelled` was already requested. Main queue.
  void sheet(const Url& page, std::shared_ptr<std::promise<Url>> done, std::stop_token cancelled = {});
  void closeSheet();
  std::shared_ptr<PresentationAnchor> presentationAnchor(WebAuthenticationSession& session) override;
  // `done` runs on the main queue when the set-up has ended either way.
  void setUpThisMac(const Account& account, std::function<void()> done = {});
  void finishSignIn(const Account& account, const std::optional<std::string>& name);
  void continueWithoutServer(const Account& account);
  void revealWelcome();
  std::optional<std::string> useServer(const std::string& text);
  struct SessionsHere {
    std::optional<std::string> note;
    bool can;
  };
  SessionsHere sessionsHere() const;
  void signedOut(const std::optional<std::string>& why);

  // Status item and menu.
  void refresh();
  void menuWillOpen(appkit::Menu& menu) override;
  void draw();
  void syncState();
  std::shared_ptr<appkit::MenuItem> add(const std::string& title, const std::string& action, bool enabled,
                                        const std::string& key = "");
  UpdatePhase updatePhase();

  // Actions and alerts.
  bool confirm(const std::string& title, const std::string& text, const std::string& button);
  void show(const std::string& title, const std::exception_ptr& error);
  void note(const std::string& title, const std::string& text);
  void runSessions();
  void restartWorker();
  void showLog();
  void disconnect();
  void uninstall();
  void run(const std::string& title, std::function<void()> operation);
  void signOutFromMenu();
  void checkForUpdates();
  void applyUpdate();
  void openDownload();
  bool offerMove();
  void moveToApplications();
  void setOpenAtLogin(bool on);
  void acknowledgements();
  void getClaude();
  void quit();
  void trashAndQuit();
  void webCommand(const std::string& action, appkit::MenuItem* sender);

  // Where the person learns how to install the worker's coding tool.
  static constexpr const char* claudeCodePage = "https://www.anthropic.com/claude-code";

 private:
  void install(bool relaunch, bool background);
  void signInEnded(int id, std::exception_ptr error);
  // Whether sign-in `id` is the one under way: not cancelled, not replaced.
  bool isCurrentSignIn(int id) const { return id == signInID && signInTask.has_value(); }
  // Clears `busy` only while it still holds `text`, the operation's own.
  void releaseBusy(const std::string& text);
  std::weak_ptr<AppDelegate> weak() { return weak_from_this(); }

  std::shared_ptr<Updater> updater_;
  std::shared_ptr<std::promise<Url>> sheetDone_;
};

}  // namespace vesk
