/*
 * Answers questions about this user's setup from files and the Keychain, and keeps or ends a
 * device sign-in. The account file and the Keychain item form a pair: keepSignIn writes the token
 * first and takes it back if the file fails, while signOut reads both before it deletes either.
 * Small settings go through read and write, which treat text that isn't UTF-8 as absent and ignore
 * a failed save.
 */
#include "core/core.hpp"

#include <chrono>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/bundle.hpp"
#include "base/regular_file.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "core/args.hpp"
#include "foundation/constants.hpp"
#include "foundation/keychain.hpp"
#include "foundation/normalize_server.hpp"

namespace vesk {
namespace {

double now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

Core::Core(Paths paths_, std::string executable_) : paths(std::move(paths_)), executable(std::move(executable_)) {}

std::string Core::defaultExecutable() {
  try {
    std::filesystem::path path = executablePath();
    if (!path.empty()) return path.string();
  } catch (const std::exception&) {
  }
  // The name the program was started by serves when executablePath throws or gives an empty path;
  // the fixed path is the last resort.
  if (!invokedAs().empty()) return invokedAs();
  return "/Applications/Vesk.app/Contents/MacOS/Vesk";
}

std::optional<State> Core::state() const { return State::load(paths); }

std::string Core::server() const {
  if (std::optional<State> stored = State::load(paths)) return stored->server;
  if (std::optional<Account> signedIn = Account::load(paths)) return signedIn->server;
  if (std::optional<std::string> chosen = read("server")) {
    // setServer stores the text as given, so it is normalised on the way out; text that can't be
    // normalised gives way to DEFAULT_SERVER.
    if (std::optional<std::string> normalized = normalizeServer(*chosen)) return *normalized;
  }
  return DEFAULT_SERVER;
}

void Core::setServer(const std::string& text) const { write("server", text); }

std::string Core::clientID() const {
  if (std::optional<std::string> stored = read("client"); stored && !stored->empty()) return *stored;
  std::string made = randomUUID();
  write("client", made);
  return made;
}

std::optional<std::string> Core::read(const std::string& name) const {
  std::optional<std::string> text = readRegularFile(paths.appSupport() / name);
  if (!text || !isValidUTF8(*text)) return std::nullopt;
  return std::string(trimWhitespaceAndNewlines(*text));
}

void Core::write(const std::string& name, const std::string& text) const {
  std::error_code ignored;
  std::filesystem::create_directories(paths.appSupport(), ignored);
  try {
    writeFileAtomically(paths.appSupport() / name, text);
  } catch (const std::exception&) {
  }
}

Account Core::keepSignIn(const SignedIn& signedIn, const std::string& server_) const {
  // The token goes first, so a throw here leaves no new account.json behind.
  Keychain::save(signedIn.token, keychainAccount(server_), DEVICE_SERVICE, "Vesk: this Mac's sign-in");
  Account kept{server_, signedIn.deviceID, signedIn.name, now()};
  try {
    kept.save(paths);
  } catch (...) {
    // A device token without its account is a sign-in nobody can see or end.
    Keychain::remove(keychainAccount(server_), DEVICE_SERVICE);
    throw;
  }
  return kept;
}

std::optional<Account> Core::account() const { return Account::load(paths); }

void Core::signOut() const {
  std::optional<Account> kept = Account::load(paths);
  if (!kept) return;
  std::string keychainName = keychainAccount(kept->server);
  std::optional<std::string> token;
  try {
    token = Keychain::load(keychainName, DEVICE_SERVICE);
  } catch (const std::exception&) {
  }
  // The server call needs the token, so it comes before the removal below; its failure is
  // swallowed and the sign-in is still forgotten here.
  if (token) {
    try {
      ServerAPI(kept->server).leaveDevice(*token, kept->deviceID);
    } catch (const std::exception&) {
    }
  }
  Keychain::remove(keychainName, DEVICE_SERVICE);
  Account::remove(paths);
}

}  // namespace vesk
