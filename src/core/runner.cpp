#include "core/runner.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/errors.hpp"
#include "base/fd.hpp"
#include "base/subprocess.hpp"
#include "core/installer.hpp"
#include "foundation/constants.hpp"
#include "foundation/keychain.hpp"
#include "foundation/state.hpp"

extern char** environ;

namespace vesk::Runner {
namespace fs = std::filesystem;
namespace {

// The running worker's process id, 0 while none runs. Read by the signal handler.
std::atomic<pid_t> childPid{0};
// The stop signal that arrived, 0 before any; once set no new worker starts.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void forward(int signal) {
  stopSignal.store(signal);
  pid_t pid = childPid.load();
  if (pid > 0) ::kill(pid, signal);
}

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

void holdStops() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void releaseStops() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void installDispositions() {
  struct sigaction action {};
  action.sa_handler = forward;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // A worker that exits before reading its token must not take the runner with it.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
}

int giveUp(const Hooks& hooks, const std::string& message, int seconds) {
  log(message);
  if (hooks.pause) {
    hooks.pause(seconds);
  } else {
    ::sleep(static_cast<unsigned>(seconds));
  }
  return 1;
}

std::optional<std::string> loadToken(const Hooks& hooks, const std::string& server) {
  if (hooks.tokenSource) return hooks.tokenSource(server);
  return Keychain::load(keychainAccount(server), KEYCHAIN_SERVICE);
}

std::map<std::string, std::string> ownEnvironment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    env.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return env;
}

// Starts the worker with a fresh pipe as its standard input, its output on the
// runner's standard error, and the signal dispositions a new program expects. It
// stays in the runner's process group: whoever stops that group stops the worker
// as well, and the runner needs no time-out that would kill a group of its own.
// Throws SystemError when it cannot start.
Subprocess spawnWorker(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                       const fs::path& folder) {
  SubprocessOptions options;
  options.path = argv.at(0);
  options.args.assign(argv.begin() + 1, argv.end());
  options.input = Stream::pipe;
  options.output = Stream::standardError;
  options.error = Stream::inherit;
  options.environment = env;
  options.workingDirectory = folder;
  options.ownProcessGroup = false;
  return Subprocess::start(options);
}

// Writes the token and a newline, then ends the worker's standard input. A worker
// that closed its end goes on without the token.
void handOver(Fd& input, const std::string& token) {
  (void)writeAll(input.get(), token + "\n");
  input.reset();
}

// Waits for the worker to end. The process id is let go while the stop signals are
// held back and the worker is still unreaped, so a signal can never reach another
// process that happened to get the same id. Returns with the stop signals held;
// nothing when the wait itself failed (the worker's status is then unknown).
std::optional<int> awaitWorker(Subprocess& worker) {
  bool exited = worker.awaitExit();
  int err = exited ? 0 : errno;
  holdStops();
  childPid.store(0);
  if (!exited) {
    log("couldn't wait for the worker: " + std::string(std::strerror(err)));
    return std::nullopt;
  }
  std::optional<int> status = worker.wait();
  if (!status) log("couldn't wait for the worker: " + std::string(std::strerror(errno)));
  return status;
}

int endOfWorker(int status) {
  if (WIFSIGNALED(status)) {
    log("the worker ended (signal " + std::to_string(WTERMSIG(status)) + ")");
    return 128 + WTERMSIG(status);
  }
  log("the worker ended (status " + std::to_string(WEXITSTATUS(status)) + ")");
  return WEXITSTATUS(status);
}

int runWorker(const Hooks& hooks, const std::string& uv, const Paths& paths, const State& state,
              const std::string& token) {
  auto argv = command(uv, paths, state.server, *state.name);
  auto env = environment(paths, ownEnvironment());
  installDispositions();
  holdStops();
  for (;;) {
    if (int signal = stopSignal.load(); signal != 0) {
      releaseStops();
      log("stopped by signal " + std::to_string(signal) + " before the worker started");
      return 128 + signal;
    }
    if (hooks.beforeStart) hooks.beforeStart();
    std::optional<Subprocess> worker;
    try {
      worker = spawnWorker(argv, env, paths.home);
    } catch (const SystemError& error) {
      releaseStops();
      return giveUp(hooks, "couldn't start the worker: " + std::string(std::strerror(error.err)), 10);
    }
    childPid.store(worker->pid());
    // A stop held back on this thread reaches the worker when released; one that
    // another thread (the Keychain's) took meanwhile found no worker, so pass it on.
    if (int signal = stopSignal.load(); signal != 0) ::kill(worker->pid(), signal);
    releaseStops();
    handOver(worker->input(), token);
    std::optional<int> waited = awaitWorker(*worker);
    if (!waited) {
      releaseStops();
      return 1;
    }
    int status = *waited;
    if (WIFEXITED(status) && WEXITSTATUS(status) == restart && stopSignal.load() == 0) {
      log("the worker updated itself: starting the new code");
      continue;
    }
    releaseStops();
    return endOfWorker(status);
  }
}

}  // namespace

std::vector<std::string> command(const std::string& uv, const Paths& paths, const std::string& server,
                                 const std::string& name) {
  return {uv,   "run",          "--quiet", "--script",  paths.workerScript().string(), "--server", server, "--name",
          name, "--token-file", "-",       "--computer"};
}

std::map<std::string, std::string> environment(const Paths& paths, const std::map<std::string, std::string>& base) {
  std::map<std::string, std::string> env = base;
  env["PATH"] = Installer::workerPath(paths);
  env["HOME"] = paths.home.string();
  if (!env.contains("LANG")) env["LANG"] = "en_US.UTF-8";
  env["CHORVO_WORKER_RUNNER"] = "1";
  env["XPC_SERVICE_NAME"] = WORKER_LABEL;
  return env;
}

void log(const std::string& message) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  (void)writeAll(STDERR_FILENO, std::string(stamp) + " vesk-runner: " + message + "\n");
}

int main(const Paths& paths, const Hooks& hooks) {
  // A parent may start us with SIGCHLD ignored, which the kernel takes as "reap my
  // children for me": the worker's status would be lost and every wait would fail.
  ::signal(SIGCHLD, SIG_DFL);
  auto state = State::load(paths);
  if (!state || !state->name) return giveUp(hooks, "this Mac isn't paired: open Vesk and Connect it", 30);

  std::optional<std::string> token;
  try {
    token = loadToken(hooks, state->server);
  } catch (const std::exception& error) {
    return giveUp(hooks, say(error), 30);
  }
  if (!token || token->empty()) {
    return giveUp(hooks, "no token in the Keychain for " + state->server + ": open Vesk and Connect this Mac again",
                  30);
  }

  std::error_code ec;
  if (!fs::exists(paths.workerScript(), ec)) {
    return giveUp(hooks,
                  "the worker's code is missing at " + paths.dest().string() + ": open Vesk and Connect this Mac again",
                  30);
  }
  auto uv = Installer::tool("uv", paths);
  if (!uv) return giveUp(hooks, "no uv: this copy of Vesk is incomplete", 30);
  if (!Installer::tool("tmux", paths)) log("no tmux: this copy of Vesk is incomplete");

  return runWorker(hooks, *uv, paths, *state, *token);
}

}  // namespace vesk::Runner
