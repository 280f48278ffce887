/*
 * Turns the command line into one action. A known mode does its work and leaves through std::exit
 * with a status, while no arguments, or a first argument that matches no mode, starts the desktop
 * application. The arguments are stored first, because the code after that reads them through
 * args(). A mode that needs an operand fetches it before anything else, so a missing one ends with
 * the usage line before any work has started.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/errors.hpp"
#include "core/args.hpp"
#include "core/cli.hpp"
#include "core/core.hpp"
#include "core/desktop_entries.hpp"
#include "core/runner.hpp"
#include "foundation/constants.hpp"
#include "foundation/log.hpp"
#include "foundation/paths.hpp"
#include "platform/appkit/application.hpp"
#include "selftest/selftest.hpp"
#include "shell/app_delegate.hpp"

namespace {

using namespace vesk;

int startApplication() {
  // The desktop hands vesk:// links to whatever entry names this copy.
  try {
    Installer::installApplicationEntry(Paths(), Core::defaultExecutable());
  } catch (const std::exception& error) {
    // Logged and passed over: a failed registration must not stop the application from starting.
    Log::write(std::string("couldn't register Vesk for vesk links: ") + error.what());
  }
  auto& application = appkit::Application::shared();
  // This local is what keeps the delegate alive: the application holds it weakly, so it has to
  // last until run() returns.
  auto delegate = std::make_shared<AppDelegate>();
  application.setDelegate(delegate);
  application.setActivationPolicy(appkit::ActivationPolicy::accessory);
  application.setIdentifier(BUNDLE_ID);
  try {
    // Also returns normally when a running copy took this start over; the process then ends with
    // 0.
    application.run(args());
  } catch (const Error& error) {
    // A running copy that did not take this start: say so, never run beside it.
    std::fprintf(stderr, "vesk: %s\n", error.description().c_str());
    return 1;
  }
  return 0;
}

// The operand of --pair, --sign-in and --check-update; without one the mode's
// usage line ends the process with 2.
const std::string& operandOr(const char* usage) {
  // args()[0] is the mode itself, so an operand needs a second entry.
  if (args().size() < 2) {
    std::printf("%s\n", usage);
    std::exit(2);
  }
  return args()[1];
}

int signOut() {
  return CLI::wait([] { Core().signOut(); });
}

int disconnect() {
  bool force = flag("--force");
  return CLI::wait([force] { Core().disconnect(force); });
}

int uninstall() {
  bool force = flag("--force");
  return CLI::wait([force] { Core().uninstall(force); });
}

}  // namespace

int main(int argc, char** argv) {
  storeArgs(argc, argv);
  if (args().empty()) return startApplication();
  const std::string& mode = args()[0];

  if (mode == "--version") {
    std::printf("Vesk for Mac %s\n", VERSION);
    std::exit(0);
  }
  if (mode == "--selftest") std::exit(selftest());
  if (mode == "--run-worker") std::exit(Runner::main(Paths()));
  if (mode == "--pair") {
    const std::string& server = operandOr("usage: Vesk --pair https://SERVER");
    Core core;
    std::exit(CLI::pair(core, server));
  }
  // Ends with 2 here; without this line the mode would fall through and start the application.
  if (mode == "--test-keep-token") std::exit(2);
  if (mode == "--sign-in") {
    const std::string& server = operandOr("usage: Vesk --sign-in https://SERVER [--no-server]");
    Core core;
    std::exit(CLI::signIn(core, server, !flag("--no-server")));
  }
  if (mode == "--sign-out") std::exit(signOut());
  if (mode == "--render-screens") std::exit(2);
  if (mode == "--test-passkeys") std::exit(2);
  if (mode == "--check-update") {
    const std::string& dmg = operandOr("usage: Vesk --check-update PATH.dmg");
    std::exit(CLI::checkUpdate(std::filesystem::path(dmg)));
  }
  if (mode == "--status") {
    Core core;
    std::exit(CLI::status(core));
  }
  if (mode == "--disconnect") std::exit(disconnect());
  if (mode == "--uninstall") std::exit(uninstall());
  // The desktop's links and --background arrive here as unmatched modes, and Application::run
  // picks them out of the arguments.
  return startApplication();
}
