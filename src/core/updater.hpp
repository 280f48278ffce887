#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>

#include "base/main_queue.hpp"
#include "base/task_runner.hpp"
#include "core/core.hpp"
#include "core/update_policy.hpp"
#include "core/update_swap.hpp"
#include "core/update_verify.hpp"
#include "foundation/wire_records.hpp"

namespace vesk {

// The self-updater of the menu-bar application: asks the server now and then which
// build is current, downloads, checks and stages one to take, and swaps it in when
// nothing is in use. Its state lives on the main queue; the network, the checks and
// the staging run on a background thread and report back there.
class Updater final : public std::enable_shared_from_this<Updater> {
 public:
  // A verified copy waiting in the cache.
  struct Staged {
    std::filesystem::path app;
    std::string version;
    bool operator==(const Staged&) const = default;
  };

  // The running copy that an update replaces, and how it is started again.
  struct RunningCopy {
    std::filesystem::path bundle;
    std::function<std::optional<std::string>()> source;  // its build source, read anew each time
    std::function<void(const std::filesystem::path& app, bool background)> relaunch;

    // This process: its bundle (the executable's folder without one), the bundle's
    // "VeskSource", and the relaunch shell.
    static RunningCopy current();
  };

  // Held by shared_ptr, since the timers and replies hold it weakly.
  static std::shared_ptr<Updater> create(Core core, RunningCopy copy = RunningCopy::current());
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Called on the main queue after every change of the phase.
  std::function<void()> onChange = [] {};
  // Whether the staged copy may be swapped in and the application relaunched now.
  std::function<bool()> installNow = [] { return false; };

  const UpdatePhase& phase() const { return phase_; }
  const std::optional<Staged>& staged() const { return staged_; }
  // The server's last answer.
  const std::optional<MacAppInfo>& latest() const { return latest_; }

  // The account's server, else the pairing state's, else the core's.
  std::string server() const;
  // The running application bundle.
  const std::filesystem::path& installed() const { return copy_.bundle; }
  // ~/Library/Caches/<bundle id>/Updates under the file manager's home.
  static std::filesystem::path caches();

  // The first check 20 seconds from now, then one every CHECK_EVERY seconds.
  void start();
  // One check; `done` (when given) runs on the main queue once it has finished,
  // also when it did nothing. Never throws.
  void check(bool manual, std::function<void()> done = {});
  // Why this copy can't replace itself, or nothing when it can.
  std::optional<std::string> cantUpdateHere() const;
  // Swaps the staged copy in, registers it, restarts our worker and, with
  // `relaunch`, starts it again and ends this process. Nothing staged: nothing.
  // A failed swap, or a relaunch that cannot start, leaves the phase failed.
  void install(bool relaunch, bool background);

  // The verified disk image of the offer, downloaded into the cache. Blocks.
  std::filesystem::path download(const MacAppInfo& info) const;
  // A stop request ends the transfer with URLError cancelled.
  static std::filesystem::path download(const MacAppInfo& info, const std::string& server,
                                        const std::filesystem::path& caches, std::stop_token stop = {});

  // Verification, staging, swap and relaunch (see update_verify.hpp, update_swap.hpp).
  static std::filesystem::path stage(const std::filesystem::path& dmg, const MacAppInfo& info,
                                     const std::filesystem::path& dir) {
    return UpdateVerify::stage(dmg, info, dir);
  }
  static std::string sha256(const std::filesystem::path& file) { return UpdateVerify::sha256(file); }
  static std::optional<std::string> signatureProblem(const std::filesystem::path& path,
                                                     const std::string& requirement) {
    return UpdateVerify::signatureProblem(path, requirement);
  }
  static std::optional<std::string> gatekeeperProblem(const std::filesystem::path& path, const std::string& type) {
    return UpdateVerify::gatekeeperProblem(path, type);
  }
  static void checkApp(const std::filesystem::path& app, const std::optional<std::string>& version,
                       const std::optional<std::string>& source) {
    UpdateVerify::checkApp(app, version, source);
  }
  static void swap(const std::filesystem::path& newApp, const std::filesystem::path& target) {
    UpdateSwap::swap(newApp, target);
  }
  static void relaunch(const std::filesystem::path& app, bool background) { UpdateSwap::relaunch(app, background); }

  // An error as the log writes it: the description of our own errors, the
  // system's full description with its domain and code for the system's.
  static std::string textualForm(const std::exception_ptr& error);

 private:
  Updater(Core core, RunningCopy copy);

  void setPhase(UpdatePhase phase);
  void answered(bool manual, const MacAppInfo& answer, const std::function<void()>& done);
  void stagedCopy(const std::string& version, const std::optional<std::string>& source,
                  const std::filesystem::path& app);
  void failed(bool manual, const std::exception_ptr& error);

  const Core core_;
  RunningCopy copy_;
  UpdatePhase phase_;
  std::optional<Staged> staged_;
  std::optional<MacAppInfo> latest_;
  bool busy_ = false;
  std::shared_ptr<MainQueue> queue_;  // where the timers were set
  std::optional<MainQueue::TimerId> first_;
  std::optional<MainQueue::TimerId> timer_;
  // The running check or download, stopped when the updater goes.
  OwnedJobs jobs_;
};

}  // namespace vesk
