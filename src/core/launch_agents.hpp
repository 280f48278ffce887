#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/plist.hpp"
#include "foundation/paths.hpp"

namespace vesk {
namespace Installer {

// The marker key every agent the application writes carries, set to true.
inline constexpr const char* AGENT_MARKER = "VeskMacApp";

// The worker agent: keeps the runner (this executable with --run-worker) alive.
PlistDict workerAgent(const Paths& paths, const std::string& executable);
// The login agent: opens the application at login with --background.
PlistDict appAgent(const Paths& paths, const std::string& executable);

// Writes `dict` as an XML property list to `path`, atomically, first creating the
// folders above it. Throws the file system's error.
void writePlist(const PlistDict& dict, const std::filesystem::path& path);

// Whether the plist at `path` is a dictionary whose marker is the boolean true.
bool isOurs(const std::filesystem::path& plist);

// The name of a worker that the service's command-line installer put at the worker
// agent's path, or nothing when there is no such agent or it is our own.
std::optional<std::string> otherInstall(const Paths& paths);

// "gui/" and this user's id: the launchd domain of the person's login.
std::string domain();

// Runs launchctl with `args`, its status unchecked; a launchctl that cannot be started
// counts as one that said nothing. The output is returned for those who read it.
std::string launchctl(const std::vector<std::string>& args);

// Unloads the worker agent, loads its plist as it is now on disk and kicks the runner.
void startWorker(const Paths& paths);
void restartWorker();
void stopWorker();
// Whether launchd reports the worker agent as running.
bool workerRunning();

// Writes (on) or removes (off) the login agent and the desktop's autostart entry;
// only the writes can throw.
void setOpenAtLogin(bool on, const Paths& paths, const std::string& executable);

}  // namespace Installer
}  // namespace vesk
