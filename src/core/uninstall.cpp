/*
 * Undoes a pairing or the whole installation. The Core methods tell the server first, while the
 * token still exists, and then hand over to the Installer functions, which remove the local agent,
 * token, state and files. When another install is present, its worker is not stopped and the
 * worker folder is left alone.
 */
#include "core/uninstall.hpp"

#include <filesystem>
#include <system_error>

#include "base/remove_tree.hpp"
#include "core/core.hpp"
#include "core/desktop_entries.hpp"
#include "core/installer.hpp"
#include "foundation/constants.hpp"
#include "foundation/keychain.hpp"
#include "foundation/server_api.hpp"

namespace vesk {
namespace {

constexpr const char* SIBLING_LABEL = "ai.zyv.quorral";

void removeQuietly(const std::filesystem::path& path) { removeTree(path); }

// Deletes known entries by name and drops the folder only if nothing else is left in it. A missing
// folder sets the error code, which skips the removal.
void removeWorkerFolder(const Paths& paths) {
  for (const char* entry : {"scripts", "assets", "scripts.prev", "assets.prev", "name", "update-pending.json",
                            "update-state.json", "session-index"}) {
    removeQuietly(paths.dest() / entry);
  }
  Installer::sweepLeftovers(paths);
  std::error_code failed;
  bool empty = std::filesystem::is_empty(paths.dest(), failed);
  if (!failed && empty) std::filesystem::remove(paths.dest(), failed);
}

void removeSibling(const Paths& paths) {
  // The job is booted out of launchd before its plist and application are deleted.
  Installer::launchctl({"bootout", Installer::domain() + "/" + SIBLING_LABEL});
  removeQuietly(paths.agents() / (std::string(SIBLING_LABEL) + ".plist"));
  removeQuietly(paths.home / "Applications/Quorral.app");
}

}  // namespace

void Installer::disconnect(const Paths& paths, const std::string& server) {
  if (!Installer::otherInstall(paths)) Installer::stopWorker();
  if (Installer::isOurs(paths.workerPlist())) removeQuietly(paths.workerPlist());
  Keychain::remove(keychainAccount(server), KEYCHAIN_SERVICE);
  State::remove(paths);
}

void Installer::uninstall(const Paths& paths, const std::optional<std::string>& server) {
  if (Installer::otherInstall(paths)) {
    // Only the token is removed here, because the worker and its folder belong to the other
    // install.
    if (server) Keychain::remove(keychainAccount(*server), KEYCHAIN_SERVICE);
  } else {
    if (server) {
      Installer::disconnect(paths, *server);
    } else {
      Installer::stopWorker();
    }
    removeWorkerFolder(paths);
    removeSibling(paths);
  }
  removeQuietly(paths.appPlist());
  removeAutostartEntry(paths);
  removeApplicationEntry(paths);
  removeQuietly(paths.appSupport());
}

void Core::disconnect(bool force) const {
  std::optional<State> paired = State::load(paths);
  if (!paired) return;
  if (paired->name) {
    std::optional<std::string> token;
    // An unreadable token counts as none: the server is then not told, and the local removal still
    // goes ahead.
    try {
      token = Keychain::load(keychainAccount(paired->server), KEYCHAIN_SERVICE);
    } catch (const std::exception&) {
    }
    if (token) {
      try {
        ServerAPI(paired->server).leave(*paired->name, *token);
      } catch (...) {
        // Without force, a failed leave ends the call before anything local is deleted, so the
        // token is still there for another try. With force, the local removal continues.
        if (!force) throw;
      }
    }
  }
  Installer::disconnect(paths, paired->server);
}

void Core::uninstall(bool force) const {
  std::optional<State> paired = State::load(paths);
  std::optional<std::string> server;
  // The address is copied now because disconnecting deletes the saved state, and the local
  // uninstall below still needs it to find the token.
  if (paired) server = paired->server;
  if (paired && !Installer::otherInstall(paths)) disconnect(force);
  signOut();
  Installer::uninstall(paths, server);
}

}  // namespace vesk
