#include "core/update_swap.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/errors.hpp"
#include "base/process.hpp"
#include "base/programs.hpp"
#include "core/update_policy.hpp"
#include "core/update_verify.hpp"
#include "platform/appkit/application.hpp"

namespace vesk::UpdateSwap {
namespace fs = std::filesystem;
namespace {

// Waits for the old process to be gone, then opens the application again; $1 is
// the old process, $2 the application, $3 the program that opens it.
constexpr const char* RELAUNCH_SCRIPT =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$3\" -n \"$2\" --args ";

// Exchanges two paths in one step: each afterwards names what the other named.
bool exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

fs::path hiddenCopy(const fs::path& target, pid_t pid) {
  return target.parent_path() / (".Vesk-update-" + std::to_string(pid) + ".app");
}

void swap(const fs::path& newApp, const fs::path& target) {
  const fs::path hidden = hiddenCopy(target, ::getpid());
  std::error_code ignored;
  fs::remove_all(hidden, ignored);

  UpdateVerify::run(Program::ditto, {newApp.string(), hidden.string()});

  if (!exchange(hidden, target)) {
    int err = errno;
    fs::remove_all(hidden, ignored);
    throw UpdateError(std::string("couldn't swap the app: ") + std::strerror(err));
  }
  fs::remove_all(hidden, ignored);  // now the old bundle
  fs::remove_all(newApp, ignored);
}

std::vector<std::string> relaunchArguments(pid_t pid, const fs::path& app, bool background) {
  std::string script = std::string(RELAUNCH_SCRIPT) + (background ? "--background" : "--relaunched");
  return {"-c", script, "sh", std::to_string(pid), app.string(), programPath(Program::open)};
}

void startRelaunch(pid_t pid, const fs::path& app, bool background) {
  spawnDetached(programPath(Program::sh), relaunchArguments(pid, app, background));
}

void relaunch(const fs::path& app, bool background) {
  try {
    startRelaunch(::getpid(), app, background);
  } catch (const std::exception& error) {
    throw UpdateError("couldn't start Vesk again: " + say(error));
  }
  appkit::Application::shared().terminate();
}

}  // namespace vesk::UpdateSwap
