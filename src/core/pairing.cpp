/*
 * Pairs this Mac with a server and then installs the worker, either through a sign-in the caller
 * carries out or with a device token already in the Keychain. Both routes first refuse when
 * another install is present, then get a name and worker token from the server, save the token and
 * the state, and install last. That order matters because the worker's runner reads both the state
 * and the token when it starts and gives up without them.
 */
#include "core/pairing.hpp"

#include <chrono>

#include "core/core.hpp"
#include "core/installer.hpp"
#include "foundation/constants.hpp"
#include "foundation/keychain.hpp"
#include "foundation/parse_callback.hpp"
#include "foundation/server_api.hpp"

namespace vesk {
namespace {

double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void refuseOtherInstall(const Paths& paths) {
  if (std::optional<std::string> other = Installer::otherInstall(paths)) {
    throw InstallError(otherInstallSentence(*other));
  }
}

void report(const Core::Progress& progress, const char* line) {
  // An empty callback is allowed, so callers may leave progress out.
  if (progress) progress(line);
}

}  // namespace

std::string otherInstallSentence(const std::string& name) {
  return "this Mac already runs " + name +
         ", joined with a command: uninstall that first (sh ~/.local/share/chorvo-worker/uninstall.sh)";
}

Paired Core::pair(const std::string& server_, const SignInStep& signIn, const Progress& progress) const {
  refuseOtherInstall(paths);
  ServerAPI api(server_);
  report(progress, "Starting\u2026");
  PairStart start = api.start(clientID());
  std::optional<Url> page = Url::parse(start.url);
  if (start.url.empty() || !page) throw ServerError(0, "bad sign-in address");
  report(progress, "Waiting for you to sign in\u2026");
  Url back = signIn(*page);
  std::optional<PairingCallback> callback = parseCallback(back);
  // The callback must name the pairing begun above, because the claim joins its grant to this
  // start's secret. A callback from an earlier attempt is refused here.
  if (!callback || callback->pair != start.pair) {
    throw ServerError(0, "the sign-in came back without this pairing's grant");
  }
  report(progress, "Connecting\u2026");
  Paired paired = api.claim(callback->pair, start.secret, callback->grant);
  Keychain::save(paired.token, keychainAccount(server_), KEYCHAIN_SERVICE, "Vesk: this Mac's server token");
  // An exception from the install leaves the token and state saved.
  State{server_, paired.name, now(), std::nullopt}.save(paths);
  report(progress, "Installing\u2026");
  install(server_, paired.name);
  return paired;
}

// The code goes in before the worker starts, since the runner gives up when the script is missing.
void Core::install(const std::string& server_, const std::string& name) const {
  std::string data = ServerAPI(server_).bundle();
  Installer::installCode(data, paths);
  Installer::writeName(name, paths);
  Installer::writePlist(Installer::workerAgent(paths, executable), paths.workerPlist());
  Installer::setOpenAtLogin(true, paths, executable);
  Installer::startWorker(paths);
}

Paired Core::pairWithDevice(const Account& account_, const Progress& progress) const {
  refuseOtherInstall(paths);
  std::optional<std::string> deviceToken;
  // A Keychain error is treated like a missing token, so both end in the 401 below.
  try {
    deviceToken = Keychain::load(keychainAccount(account_.server), DEVICE_SERVICE);
  } catch (const std::exception&) {
  }
  if (!deviceToken) throw ServerError(401, "signed out: sign in again");
  report(progress, "Connecting this Mac\u2026");
  Paired paired = ServerAPI(account_.server).pairServer(*deviceToken, clientID());
  Keychain::save(paired.token, keychainAccount(account_.server));
  State{account_.server, paired.name, now(), std::nullopt}.save(paths);
  report(progress, "Installing\u2026");
  install(account_.server, paired.name);
  return paired;
}

}  // namespace vesk
