#include "shell/shell_environment.hpp"

#include <cstdlib>
#include <system_error>

#include "base/bundle.hpp"
#include "core/args.hpp"
#include "core/mover.hpp"

namespace vesk {

namespace {

std::optional<std::filesystem::path> bundleAcknowledgements() {
  auto file = resourcesPath() / "Acknowledgements.txt";
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

}  // namespace

ShellEnvironment ShellEnvironment::current() {
  ShellEnvironment environment;
  environment.arguments = [] { return args(); };
  environment.environment = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  environment.bundle = bundlePath().value_or(executablePath().parent_path());
  // Only a running .app bundle can be moved (the mover refuses anything else), so a
  // bare executable, as a Linux build runs, is never offered the move.
  environment.needsMove = [](const std::filesystem::path& url) {
    return bundlePath().has_value() && Mover::needsMove(url);
  };
  environment.moveAndRelaunch = [] { Mover::moveAndRelaunch(); };
  environment.makeUpdater = [](const Core& core) { return Updater::create(core); };
  environment.acknowledgements = bundleAcknowledgements;
  return environment;
}

}  // namespace vesk
