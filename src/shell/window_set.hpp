#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/main_queue.hpp"
#include "core/core.hpp"
#include "foundation/account.hpp"
#include "interface/app_state.hpp"
#include "platform/appkit/window.hpp"
#include "shell/window_watcher.hpp"
#include "web/web_window.hpp"

namespace vesk {

class AppDelegate;
class WindowSet;

namespace testing_only {
// As though the web window had been shown, or closed, without one.
void stageMainShown(WindowSet& windows, bool shown);
}  // namespace testing_only

// The application's own windows: the web window, About and Settings, the
// watchers that hear them close, and whether the application went to the menu
// bar only. Main queue only; its closures hold the delegate weakly.
class WindowSet {
 public:
  WindowSet(AppDelegate& owner, const Core& core, std::shared_ptr<AppState> state, std::shared_ptr<MainQueue> queue);
  WindowSet(const WindowSet&) = delete;
  WindowSet& operator=(const WindowSet&) = delete;

  void open(const std::optional<std::string>& route);
  void showWeb(const Account& account, const std::optional<std::string>& route);
  void about();
  void openSettings();
  void watchClosing(const std::shared_ptr<appkit::Window>& window);
  std::shared_ptr<appkit::WindowDelegate> windowWatcher(const std::shared_ptr<appkit::Window>& window,
                                                        const std::shared_ptr<appkit::WindowDelegate>& inner);
  void windowClosed();
  bool windowOpen() const;
  // Closes the web window and lets it go (signing out).
  void dropMain();

  const std::shared_ptr<WebWindow>& main() const { return main_; }
  const std::shared_ptr<appkit::Window>& aboutWindow() const { return aboutWindow_; }
  const std::shared_ptr<appkit::Window>& settingsWindow() const { return settingsWindow_; }
  // The web window was shown and has not been closed since.
  bool mainShown() const { return mainShown_; }
  // This is a login launch; set once at the start of launch.
  bool background() const { return background_; }
  const std::vector<std::shared_ptr<WindowWatcher>>& watchers() const { return watchers_; }
  void setBackground(bool background) { background_ = background; }

 private:
  friend void testing_only::stageMainShown(WindowSet& windows, bool shown);
  AppDelegate& owner_;
  const Core& core_;
  const std::shared_ptr<AppState> state_;
  const std::shared_ptr<MainQueue> queue_;

  std::shared_ptr<WebWindow> main_;
  std::shared_ptr<appkit::Window> aboutWindow_;
  std::shared_ptr<appkit::Window> settingsWindow_;
  bool background_ = false;
  bool mainShown_ = false;
  // A window holds its delegate weakly: these keep the watchers alive.
  std::vector<std::shared_ptr<WindowWatcher>> watchers_;
};

}  // namespace vesk
