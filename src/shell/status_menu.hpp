#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/main_queue.hpp"
#include "core/core.hpp"
#include "core/phase.hpp"
#include "interface/app_state.hpp"
#include "platform/appkit/menu.hpp"
#include "platform/appkit/status_item.hpp"
#include "shell/shell_environment.hpp"

namespace vesk {

class AppDelegate;

// The status item in the menu bar and its menu: the last known connection phase,
// the operation that holds the menu, the refresh timer, and the drawing of all of
// it into the item, the menu and the shared AppState. Main queue only; its closures
// hold the delegate weakly.
class StatusMenu {
 public:
  StatusMenu(AppDelegate& owner, const Core& core, const ShellEnvironment& environment, std::shared_ptr<AppState> state,
             std::shared_ptr<MainQueue> queue);
  ~StatusMenu();
  StatusMenu(const StatusMenu&) = delete;
  StatusMenu& operator=(const StatusMenu&) = delete;

  // Launch: the item joins the system status bar with this menu, shows what is
  // known at once, asks for the phase, and asks again every 30 seconds.
  void start();
  // Asks for the connection phase off the main queue, then draws.
  void refresh();
  void draw();
  void syncState();
  std::shared_ptr<appkit::MenuItem> add(const std::string& title, const std::string& action, bool enabled,
                                        const std::string& key = "");

  const std::shared_ptr<appkit::StatusItem>& item() const { return item_; }
  const std::shared_ptr<appkit::Menu>& menu() const { return menu_; }

  const Phase& phase() const { return phase_; }
  // What the set-up and the pairing learned before the next refresh does.
  void setPhase(Phase phase) { phase_ = std::move(phase); }

  // The text of the operation in progress. While one holds the menu, polled
  // phases are dropped and the worker items are disabled.
  const std::optional<std::string>& busy() const { return busy_; }
  // An operation takes the menu, over any other.
  void hold(const std::string& text) { busy_ = text; }
  // Clears the text only while it is still `text`, the operation's own.
  void release(const std::string& text);
  // The operation that holds the menu with `from` says how far it got; false,
  // and nothing changes, once another one has taken the menu.
  bool pass(const std::string& from, const std::string& to);

 private:
  AppDelegate& owner_;
  const Core& core_;
  const ShellEnvironment& environment_;
  const std::shared_ptr<AppState> state_;
  const std::shared_ptr<MainQueue> queue_;
  const std::shared_ptr<appkit::Menu> menu_;

  std::shared_ptr<appkit::StatusItem> item_;
  Phase phase_;
  std::optional<std::string> busy_;
  std::optional<MainQueue::TimerId> timer_;
};

}  // namespace vesk
