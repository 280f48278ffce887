#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "base/main_queue.hpp"
#include "core/core.hpp"
#include "platform/appkit/menu.hpp"
#include "shell/shell_environment.hpp"

namespace vesk {

class AppDelegate;

// What the menus and the settings ask the application to do, and the alerts
// that go with it. Main queue only; its closures hold the delegate weakly.
class AppActions {
 public:
  AppActions(AppDelegate& owner, const Core& core, const ShellEnvironment& environment,
             std::shared_ptr<MainQueue> queue);
  AppActions(const AppActions&) = delete;
  AppActions& operator=(const AppActions&) = delete;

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

 private:
  AppDelegate& owner_;
  const Core& core_;
  const ShellEnvironment& environment_;
  const std::shared_ptr<MainQueue> queue_;
};

}  // namespace vesk
