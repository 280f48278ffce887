#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "core/phase.hpp"
#include "core/update_policy.hpp"
#include "core/updater.hpp"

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
  // Set by tests alone; unset, the shell asks the updater and the core.
  struct TestingOnly {
    // The updater's phase and install as the shell sees them.
    std::function<UpdatePhase()> updatePhase;
    std::function<void(bool relaunch, bool background)> install;
    // How the shell learns the connection phase, and the forced operation of "Do
    // it here".
    std::function<Phase(const Core&)> phase;
    std::function<void(const Core&, bool uninstalling)> forced;
  } testing_only;

  static ShellEnvironment current();

  // Whether the running bundle ought to be moved to Applications first.
  bool bundleNeedsMove() const { return needsMove && needsMove(bundle); }
};

}  // namespace vesk
