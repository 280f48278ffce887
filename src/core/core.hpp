#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/url.hpp"
#include "core/device_sign_in.hpp"
#include "core/phase.hpp"
#include "foundation/account.hpp"
#include "foundation/paths.hpp"
#include "foundation/state.hpp"
#include "foundation/wire_records.hpp"

namespace vesk {

// The one object through which the application, the web window, the updater and
// the command line reach this user's files, the Keychain, the server and the
// installer. It keeps nothing in memory: every answer is read afresh from the
// stored state, so any number of Cores agree.
//
// The long operations (phase, pair, install, signOut, pairWithDevice, disconnect,
// uninstall) block on the network or on programs: run them off the main thread.
class Core final {
 public:
  using Progress = std::function<void(const std::string&)>;
  // Shows the sign-in page's address and answers the callback the browser was sent to.
  using SignInStep = std::function<Url(const Url& page)>;

  explicit Core(Paths paths = Paths(), std::string executable = defaultExecutable());

  const Paths paths;
  const std::string executable;

  // The running executable, as the launchd agents start it.
  static std::string defaultExecutable();

  std::optional<State> state() const;
  // The paired server, else the signed-in one, else the person's choice in the
  // one-line file "server", else DEFAULT_SERVER.
  std::string server() const;
  // Stored as given, not normalised; failures are ignored.
  void setServer(const std::string& text) const;
  // This installation's id, made on first use and kept for good.
  std::string clientID() const;

  // This computer's connection phase; never throws.
  Phase phase() const;

  // Pairs through the browser: the server's sign-in page, then the callback's grant.
  Paired pair(const std::string& server, const SignInStep& signIn, const Progress& progress = {}) const;
  // The worker's code, name file, agents and start, for a paired Mac.
  void install(const std::string& server, const std::string& name) const;

  // Stores a finished device sign-in: the token in the Keychain, then account.json.
  // When account.json cannot be written the token is removed again and the failure thrown.
  Account keepSignIn(const SignedIn& signedIn, const std::string& server) const;
  std::optional<Account> account() const;
  // Tells the server to forget this device, then forgets the sign-in; never throws.
  void signOut() const;
  // Trades the device token for a worker token, keeps it, records the pairing and installs.
  Paired pairWithDevice(const Account& account, const Progress& progress = {}) const;

  // Leaves the server, then removes the pairing here. With force, the local
  // removal happens whatever the server said.
  void disconnect(bool force = false) const;
  // Disconnects, signs out and removes everything installed.
  void uninstall(bool force = false) const;

 private:
  std::optional<std::string> read(const std::string& name) const;
  void write(const std::string& name, const std::string& text) const;
};

}  // namespace vesk
