/*
 * Builds the property lists of the worker and login agents, stores them on disk, and drives the
 * worker through launchctl. No state is kept in memory: the plist files and launchd hold it, and
 * each query asks them again. The marker written into both agents is what isOurs later reads to
 * tell them from another installer's. A new worker plist must be written before startWorker, which
 * loads whatever lies at that path.
 */
#include "core/launch_agents.hpp"

#include <unistd.h>

#include <system_error>

#include "base/atomic_file.hpp"
#include "base/errors.hpp"
#include "base/programs.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "core/desktop_entries.hpp"
#include "core/installer.hpp"
#include "foundation/constants.hpp"

namespace vesk {
namespace fs = std::filesystem;
namespace {

void createFolders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw SystemError(ec.value(), "couldn't create " + path.string());
}

// The result must not depend on a working directory, since launchd starts the program later from
// its own. Dots are folded in the text alone, so "/a/b/../c" becomes "/a/c" without following
// links.
std::string absolute(const std::string& executable) {
  std::error_code ec;
  fs::path path = fs::absolute(executable, ec);
  return ec ? executable : path.lexically_normal().string();
}

std::string workerTarget() { return Installer::domain() + "/" + WORKER_LABEL; }

}  // namespace

namespace Installer {

PlistDict workerAgent(const Paths& paths, const std::string& executable) {
  // KeepAlive restarts the runner whenever it exits, and ThrottleInterval spaces those starts at
  // least 10 seconds apart.
  return {
      {"Label", WORKER_LABEL},
      {AGENT_MARKER, true},
      {"ProgramArguments", PlistValue::Array{absolute(executable), "--run-worker"}},
      {"RunAtLoad", true},
      {"KeepAlive", true},
      {"ThrottleInterval", 10},
      {"ProcessType", "Interactive"},
      {"LimitLoadToSessionType", "Aqua"},
      {"StandardOutPath", paths.log().string()},
      {"StandardErrorPath", paths.log().string()},
      {"EnvironmentVariables", PlistDict{{"LANG", "en_US.UTF-8"}, {"PATH", workerPath(paths)}}},
  };
}

PlistDict appAgent(const Paths&, const std::string& executable) {
  return {
      {"Label", APP_LABEL},
      {AGENT_MARKER, true},
      {"ProgramArguments", PlistValue::Array{absolute(executable), "--background"}},
      {"RunAtLoad", true},
      {"KeepAlive", false},
      {"LimitLoadToSessionType", "Aqua"},
      {"ProcessType", "Interactive"},
  };
}

void writePlist(const PlistDict& dict, const fs::path& path) {
  createFolders(path.parent_path());
  writeFileAtomically(path, plistXML(dict));
}

bool isOurs(const fs::path& plist) {
  std::optional<PlistValue> agent = readPlist(plist);
  const PlistDict* dict = agent ? agent->dict() : nullptr;
  // An unreadable plist counts as foreign, so otherInstall reports it instead of passing over it.
  if (!dict) return false;
  auto marker = dict->find(AGENT_MARKER);
  if (marker == dict->end()) return false;
  const bool* value = marker->second.boolean();
  return value && *value;
}

std::optional<std::string> otherInstall(const Paths& paths) {
  std::error_code ec;
  if (!fs::exists(paths.workerPlist(), ec)) return std::nullopt;
  if (isOurs(paths.workerPlist())) return std::nullopt;
  auto name = readRegularFile(paths.nameFile());
  if (!name || !isValidUTF8(*name)) return "a server joined with a command";
  // A blank name file gives an empty string, which still means another install is there.
  return std::string(trimWhitespaceAndNewlines(*name));
}

std::string domain() { return "gui/" + std::to_string(::getuid()); }

std::string launchctl(const std::vector<std::string>& args) {
  try {
    return run(programPath(Program::launchctl), args, false);
  } catch (const std::exception&) {
    return "";
  }
}

void startWorker(const Paths& paths) {
  // launchd refuses to bootstrap a label that is already loaded, so the old agent goes first; when
  // none is loaded, the failure is ignored.
  launchctl({"bootout", workerTarget()});
  launchctl({"bootstrap", domain(), paths.workerPlist().string()});
  launchctl({"kickstart", "-k", workerTarget()});
}

// This doesn't reread the plist; a changed one needs startWorker.
void restartWorker() { launchctl({"kickstart", "-k", workerTarget()}); }

// Killing the process alone would not do, as KeepAlive would bring it back.
void stopWorker() { launchctl({"bootout", workerTarget()}); }

bool workerRunning() { return launchctl({"print", workerTarget()}).find("state = running") != std::string::npos; }

// The desktop starts what its autostart entry names at login; the login agent beside
// it stays the record of the setting.
void setOpenAtLogin(bool on, const Paths& paths, const std::string& executable) {
  if (on) {
    writePlist(appAgent(paths, executable), paths.appPlist());
    writeAutostartEntry(paths, executable);
    return;
  }
  std::error_code ignored;
  fs::remove(paths.appPlist(), ignored);
  removeAutostartEntry(paths);
}

}  // namespace Installer
}  // namespace vesk
