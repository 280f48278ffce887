/*
 * Settles the connection phase by elimination, local checks first and the network last, where the
 * first check that decides returns, so the server is asked only when a named pairing and its token
 * both exist.
 */
#include "core/core.hpp"

#include "core/installer.hpp"
#include "foundation/constants.hpp"
#include "foundation/keychain.hpp"
#include "foundation/server_api.hpp"

namespace vesk {
namespace {

std::optional<std::string> workerToken(const std::string& server) {
  try {
    return Keychain::load(keychainAccount(server), KEYCHAIN_SERVICE);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Phase Core::phase() const {
  if (std::optional<std::string> other = Installer::otherInstall(paths)) return OtherInstall{*other};
  std::optional<State> paired = State::load(paths);
  if (!paired || !paired->name) return NotPaired{};
  const std::string& name = *paired->name;

  std::optional<std::string> token = workerToken(paired->server);
  if (!token) return Offline{name, "no token in the Keychain"};

  std::optional<SelfStatus> answer;
  try {
    answer = ServerAPI(paired->server).status(name, *token);
  } catch (...) {
    return Offline{name, "can't reach " + keychainAccount(paired->server)};
  }
  // An empty answer came from a call that did not throw, so it is told apart from an unreachable
  // server.
  if (!answer) return Removed{name};
  if (answer->connected) return Connected{answer->display_name.value_or(answer->name), answer->owner_name};
  return Offline{name, Installer::workerRunning() ? "starting" : "the worker isn't running"};
}

}  // namespace vesk
