/*
 * Derives every location from the single home member, so a Paths built on another folder moves all
 * the files together. Nothing is cached: each method builds its path anew, with dest, appSupport
 * and agents as parents of the files inside them.
 */
#include "foundation/paths.hpp"

#include <string>

#include "base/system.hpp"
#include "foundation/constants.hpp"

namespace vesk {
namespace {

std::filesystem::path defaultHome() {
  std::filesystem::path home = passwordDatabaseHome();
  if (!home.empty()) return home;
  return fileManagerHome();
}

}  // namespace

// An empty path passed in is kept as it is; only a missing argument brings in defaultHome.
Paths::Paths(std::optional<std::filesystem::path> home_) : home(home_ ? std::move(*home_) : defaultHome()) {}

std::filesystem::path Paths::dest() const { return home / ".local" / "share" / "chorvo-worker"; }
std::filesystem::path Paths::workerScript() const { return dest() / "scripts" / "worker.py"; }
std::filesystem::path Paths::nameFile() const { return dest() / "name"; }
std::filesystem::path Paths::appSupport() const { return home / "Library" / "Application Support" / "Vesk"; }
std::filesystem::path Paths::stateFile() const { return appSupport() / "state.json"; }
std::filesystem::path Paths::log() const { return home / "Library" / "Logs" / "chorvo-worker.log"; }
std::filesystem::path Paths::agents() const { return home / "Library" / "LaunchAgents"; }
std::filesystem::path Paths::workerPlist() const { return agents() / (std::string(WORKER_LABEL) + ".plist"); }
std::filesystem::path Paths::appPlist() const { return agents() / (std::string(APP_LABEL) + ".plist"); }

}  // namespace vesk
