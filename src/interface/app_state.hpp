#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/phase.hpp"
#include "core/update_policy.hpp"
#include "foundation/account.hpp"
#include "foundation/constants.hpp"
#include "platform/ui/observable.hpp"
#include "platform/ui/view.hpp"

namespace vesk {

// What the status menu, the About window and the Settings window show, and the
// actions they ask the application for. The shell is its only writer: it writes
// every value at each redraw and wires the actions once at launch; the views
// read the values and call the actions. Main thread only; hold it in a shared_ptr.
class AppState : public ui::ObservableObject {
 public:
  AppState() = default;

  ui::Published<Phase> phase{*this, Phase()};
  ui::Published<std::optional<std::string>> busy{*this, std::nullopt};
  ui::Published<UpdatePhase> update{*this, UpdatePhase()};
  ui::Published<std::optional<std::string>> latest{*this, std::nullopt};
  ui::Published<std::optional<Account>> account{*this, std::nullopt};
  ui::Published<bool> openAtLogin{*this, false};
  ui::Published<std::string> server{*this, DEFAULT_SERVER};
  ui::Published<bool> canRun{*this, true};
  ui::Published<std::optional<std::string>> runNote{*this, std::nullopt};
  ui::Published<std::optional<std::string>> manualWhy{*this, std::nullopt};

  // The actions; each does nothing until the shell replaces it. Views call them
  // through run(), which reads the closure held at the moment of the call.
  std::function<void()> checkUpdates = [] {};
  std::function<void()> applyUpdate = [] {};
  std::function<void(bool)> setOpenAtLogin = [](bool) {};
  std::function<void()> runSessions = [] {};
  std::function<void()> disconnect = [] {};
  std::function<void()> restartWorker = [] {};
  std::function<void()> showLog = [] {};
  std::function<void()> signIn = [] {};
  std::function<void()> signOut = [] {};
  std::function<void()> openVeskSettings = [] {};
  std::function<void()> acknowledgements = [] {};
  std::function<void()> uninstall = [] {};

  // This Mac's status colour and line, and whether its phase makes it a server.
  ui::Color dot() const;
  std::string line() const;
  bool isServer() const;

  // The update row.
  struct UpdateLine {
    std::string title;
    std::string detail;
    std::optional<ui::Color> dot;
  };
  UpdateLine updateLine() const;

  // Calls an action closure; one left empty does nothing.
  static void run(const std::function<void()>& action);
  static void run(const std::function<void(bool)>& action, bool value);
};

}  // namespace vesk
