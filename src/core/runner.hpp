#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/paths.hpp"

namespace vesk {

// The letters and digit, and the full stop, that begin every worker token the server
// issues. Nothing of the worker's environment may begin with them.
inline constexpr const char* WORKER_TOKEN_PREFIX = "wt1.";

// The worker runner: this executable started by the worker agent with --run-worker.
// It runs the worker script through uv, hands it the worker token on standard input,
// passes on the signals that stop it and starts it again when it asks for new code.
namespace Runner {

// The worker's exit status that asks to be started again with its new code.
inline constexpr std::int32_t restart = 75;

// What the runner asks of the world beyond its worker, each the real one when empty.
struct Hooks {
  // The Keychain read of the worker token (it may throw like the Keychain).
  std::function<std::optional<std::string>(const std::string& server)> tokenSource;
  // The pause before giving up; it is handed the seconds.
  std::function<void(int seconds)> pause;
  // Called while the stop signals are held back, just before a worker is started.
  std::function<void()> beforeStart;
};

// The whole runner; returns the process's exit status.
int main(const Paths& paths, const Hooks& hooks = {});

// The worker's command line, program first. The token is read from standard input.
std::vector<std::string> command(const std::string& uv, const Paths& paths, const std::string& server,
                                 const std::string& name);

// The worker's environment: `base` with PATH, HOME, LANG (kept when `base` has one),
// CHORVO_WORKER_RUNNER and XPC_SERVICE_NAME set.
std::map<std::string, std::string> environment(const Paths& paths, const std::map<std::string, std::string>& base);

// One time-stamped "vesk-runner: " line on standard error, in one write.
void log(const std::string& message);

}  // namespace Runner
}  // namespace vesk
