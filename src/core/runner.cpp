#include "core/runner.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/installer.hpp"
#include "foundation/constants.hpp"
#include "foundation/keychain.hpp"
#include "foundation/state.hpp"
#include "platform/errors.hpp"

extern char** environ;

namespace vesk::Runner {
namespace fs = std::filesystem;
namespace {

// The running worker's process id, 0 while none runs. Read by the signal handler.
std::atomic<pid_t> childPid{0};
// The stop signal that arrived, 0 before any; once set no new worker starts.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

std::function<std::optional<std::string>(const std::string&)> tokenSource;
std::function<void(int)> pauseHook;
std::function<void()> beforeStartHook;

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

int giveUp(const std::string& message, int seconds) {
  log(message);
  if (pauseHook) {
    pauseHook(seconds);
  } else {
    ::sleep(static_cast<unsigned>(seconds));
  }
  return 1;
}

std::optional<std::string> loadToken(const std::string& server) {
  if (tokenSource) return tokenSource(server);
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

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (auto& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

struct Worker {
  pid_t pid = 0;
  int input = -1;  // the writing end of the worker's standard input
};

// Starts the worker with a fresh pipe as its standard input, its output on the
// runner's standard error, and the signal dispositions a new program expects.
// Returns the error number when it cannot start.
int spawnWorker(std::vector<std::string> argv, const std::map<std::string, std::string>& env, const fs::path& folder,
                Worker& worker) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  std::vector<std::string> envTexts;
  for (const auto& [key, value] : env) envTexts.push_back(key + "=" + value);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  // Nothing of the runner's beyond the three streams: descriptors that whoever
  // started it left open without close-on-exec stay out of the worker.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  auto args = pointers(argv);
  auto envp = pointers(envTexts);
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[0]);
  if (err != 0) {
    ::close(fds[1]);
    return err;
  }
  worker = Worker{pid, fds[1]};
  return 0;
}

// Writes the token and a newline, then ends the worker's standard input.
void handOver(int fd, const std::string& token) {
  std::string line = token + "\n";
  std::string_view rest(line);
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the worker closed its end: it goes on without the token
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// Waits for the worker to end. The process id is let go while the stop signals are
// held back and the worker is still unreaped, so a signal can never reach another
// process that happened to get the same id. Returns with the stop signals held;
// nothing when the wait itself failed (the worker's status is then unknown).
std::optional<int> awaitWorker(pid_t pid) {
  siginfo_t info{};
  int waited;
  while ((waited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT)) != 0 && errno == EINTR) {
  }
  int err = waited != 0 ? errno : 0;
  holdStops();
  childPid.store(0);
  if (err != 0) {
    log("couldn't wait for the worker: " + std::string(std::strerror(err)));
    return std::nullopt;
  }
  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (reaped != pid) {
    log("couldn't wait for the worker: " + std::string(std::strerror(errno)));
    return std::nullopt;
  }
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

int runWorker(const std::string& uv, const Paths& paths, const State& state, const std::string& token) {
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
    if (beforeStartHook) beforeStartHook();
    Worker worker;
    if (int err = spawnWorker(argv, env, paths.home, worker); err != 0) {
      releaseStops();
      return giveUp("couldn't start the worker: " + std::string(std::strerror(err)), 10);
    }
    childPid.store(worker.pid);
    // A stop held back on this thread reaches the worker when released; one that
    // another thread (the Keychain's) took meanwhile found no worker, so pass it on.
    if (int signal = stopSignal.load(); signal != 0) ::kill(worker.pid, signal);
    releaseStops();
    handOver(worker.input, token);
    std::optional<int> waited = awaitWorker(worker.pid);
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
  return {uv, "run", "--quiet", "--script", paths.workerScript().string(), "--server", server, "--name", name,
          "--token-file", "-", "--computer"};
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
  std::string line = std::string(stamp) + " vesk-runner: " + message + "\n";
  std::string_view rest(line);
  while (!rest.empty()) {
    ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

int main(const Paths& paths) {
  // A parent may start us with SIGCHLD ignored, which the kernel takes as "reap my
  // children for me": the worker's status would be lost and every wait would fail.
  ::signal(SIGCHLD, SIG_DFL);
  auto state = State::load(paths);
  if (!state || !state->name) return giveUp("this Mac isn't paired: open Vesk and Connect it", 30);

  std::optional<std::string> token;
  try {
    token = loadToken(state->server);
  } catch (const std::exception& error) {
    return giveUp(say(error), 30);
  }
  if (!token || token->empty()) {
    return giveUp("no token in the Keychain for " + state->server + ": open Vesk and Connect this Mac again", 30);
  }

  std::error_code ec;
  if (!fs::exists(paths.workerScript(), ec)) {
    return giveUp("the worker's code is missing at " + paths.dest().string() + ": open Vesk and Connect this Mac again",
                  30);
  }
  auto uv = Installer::tool("uv", paths);
  if (!uv) return giveUp("no uv: this copy of Vesk is incomplete", 30);
  if (!Installer::tool("tmux", paths)) log("no tmux: this copy of Vesk is incomplete");

  return runWorker(*uv, paths, *state, *token);
}

namespace testing_only {

void setTokenSource(std::function<std::optional<std::string>(const std::string&)> source) {
  tokenSource = std::move(source);
}
void setPause(std::function<void(int)> pause) { pauseHook = std::move(pause); }
void setBeforeStart(std::function<void()> hook) { beforeStartHook = std::move(hook); }
void reset() {
  tokenSource = nullptr;
  pauseHook = nullptr;
  beforeStartHook = nullptr;
}

}  // namespace testing_only
}  // namespace vesk::Runner
