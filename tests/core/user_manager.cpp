#include "core/user_manager.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/atomic_file.hpp"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

// Run as root by unshare in a mount namespace of its own: /run/systemd/system tells
// the manager (and systemctl) that the system runs systemd; the shell moves itself
// into the user's cgroups, then becomes the user and the manager, which keeps the
// shell's process id. The manager brings the session bus and the keyring as a
// login would, from the units the system has for them.
constexpr const char* START_SCRIPT = R"SH(
set -e
log=$1 uid=$2 gid=$3
shift 3
exec >"$log" 2>&1
[ -d /run/systemd ] || mkdir /run/systemd
mount -t tmpfs -o mode=0755 tmpfs /run/systemd
mkdir /run/systemd/system
while [ "$1" != -- ]; do
  mkdir "$1"
  chown -R "$uid:$gid" "$1"
  echo $$ >"$1/cgroup.procs"
  shift
done
shift
exec setpriv --reuid="$uid" --regid="$gid" --init-groups env -i "$@" /lib/systemd/systemd --user
)SH";

bool isCgroup2(const fs::path& folder) {
  std::error_code ec;
  return fs::exists(folder / "cgroup.procs", ec) && fs::exists(folder / "cgroup.controllers", ec);
}

// The hierarchies the user's cgroup is made in: the unified one and, on a hybrid
// layout, the named one that systemd keeps beside it.
std::vector<fs::path> hierarchies() {
  std::error_code ec;
  if (isCgroup2("/sys/fs/cgroup")) return {"/sys/fs/cgroup"};
  std::vector<fs::path> found;
  if (isCgroup2("/sys/fs/cgroup/unified")) found.emplace_back("/sys/fs/cgroup/unified");
  if (!found.empty() && fs::exists("/sys/fs/cgroup/systemd/cgroup.procs", ec))
    found.emplace_back("/sys/fs/cgroup/systemd");
  return found;
}

std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  return line.empty() ? "no word from it" : line;
}

// Every process in a cgroup and the cgroups below it.
std::vector<pid_t> processesIn(const fs::path& cgroup) {
  std::vector<pid_t> pids;
  std::error_code ec;
  std::vector<fs::path> folders{cgroup};
  for (auto it = fs::recursive_directory_iterator(cgroup, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec)) folders.push_back(it->path());
  }
  for (const auto& folder : folders) {
    std::ifstream procs(folder / "cgroup.procs");
    for (pid_t pid; procs >> pid;) pids.push_back(pid);
  }
  return pids;
}

// Removes a cgroup, the deepest ones below it first.
void removeCgroup(const fs::path& cgroup) {
  std::error_code ec;
  std::vector<fs::path> folders;
  for (auto it = fs::recursive_directory_iterator(cgroup, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec)) folders.push_back(it->path());
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());
  ::rmdir(cgroup.c_str());
}

}  // namespace

bool processAlive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

UserManager::UserManager(const ThrowawayUser& user) : user_(user) {
  runtime_ = user.home() / ".manager";
  log_ = runtime_ / "log";
}

UserManager::~UserManager() { end(); }

// What the manager and every command in its session start with: the user's own
// login, its runtime folder and bus, and the sanitizers' settings.
std::map<std::string, std::string> UserManager::sessionEnvironment() const {
  return {
      {"HOME", user_.home().string()},
      {"USER", user_.name()},
      {"LOGNAME", user_.name()},
      {"PATH", "/usr/bin:/bin"},
      {"LANG", "C.UTF-8"},
      {"XDG_RUNTIME_DIR", runtime_.string()},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime_ / "bus").string()},
      {"ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0"},
      {"LSAN_OPTIONS", std::string("suppressions=") + VESK_SOURCE_DIR + "/tests/lsan.supp:print_suppressions=0"},
      {"UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1"},
  };
}

std::optional<std::string> UserManager::start(const std::map<std::string, std::string>& extra) {
  for (const char* tool : {"/usr/bin/unshare", "/usr/bin/nsenter", "/usr/bin/setpriv", "/usr/bin/dbus-daemon",
                           "/lib/systemd/systemd", "/usr/bin/systemctl"}) {
    if (::access(tool, X_OK) != 0) return std::string(tool) + " is not installed";
  }
  std::vector<fs::path> found = hierarchies();
  if (found.empty()) return std::string("no cgroup v2 hierarchy under /sys/fs/cgroup");
  for (const auto& hierarchy : found) cgroups_.push_back(hierarchy / ("vesk-" + user_.name()));

  fs::create_directories(runtime_);
  ::chmod(runtime_.c_str(), 0700);
  user_.own(runtime_);
  std::map<std::string, std::string> env = sessionEnvironment();
  for (const auto& [name, value] : extra) env[name] = value;

  SubprocessOptions options;
  options.path = "/usr/bin/unshare";
  options.args = {"--mount",
                  "--propagation",
                  "private",
                  "/bin/sh",
                  "-c",
                  START_SCRIPT,
                  "start",
                  log_.string(),
                  std::to_string(user_.uid()),
                  std::to_string(::getpwnam(user_.name().c_str())->pw_gid)};
  for (const auto& cgroup : cgroups_) options.args.push_back(cgroup.string());
  options.args.push_back("--");
  for (const auto& [name, value] : env) options.args.push_back(name + "=" + value);
  options.input = Stream::null;
  options.output = Stream::null;
  options.error = Stream::null;
  manager_ = Subprocess::start(options);

  // Ready once it says it runs; the script's or the manager's last word otherwise.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string state;
  while (std::chrono::steady_clock::now() < deadline) {
    if (manager_->waitUntil(Subprocess::Clock::now())) {
      manager_.reset();
      return "the user manager ended at its start: " + firstLine(readFile(log_).value_or(""));
    }
    if (fs::exists(runtime_ / "systemd" / "private")) {
      state = run({"/usr/bin/systemctl", "--user", "is-system-running"}).out;
      if (state == "running\n" || state == "degraded\n") {
        // The keyring, unlocked with the password the throwaway user's other sessions use.
        ProgramRun unlock = shell("printf vesk | gnome-keyring-daemon --unlock --components=secrets >/dev/null");
        if (unlock.status == 0) return std::nullopt;
        std::string why = "the keyring did not unlock: " + firstLine(unlock.err);
        end();
        return why;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string why = "the user manager did not come up within 30 s (" + firstLine(state) +
                    "): " + firstLine(readFile(log_).value_or(""));
  end();
  return why;
}

void UserManager::end() {
  // Everything in the user's cgroups, the manager first among them, goes at once;
  // processes that were just being started may escape a round.
  for (int round = 0; round < 50 && !cgroups_.empty(); ++round) {
    std::vector<pid_t> left = processesIn(cgroups_.front());
    if (manager_) left.push_back(manager_->pid());
    if (left.empty()) break;
    for (pid_t pid : left) ::kill(pid, SIGKILL);
    if (manager_) {
      manager_->wait();
      manager_.reset();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  manager_.reset();
  for (const auto& cgroup : cgroups_) removeCgroup(cgroup);
  cgroups_.clear();
}

ProgramRun UserManager::run(const std::vector<std::string>& command, const ThrowawayUser::Respond& respond,
                            const std::map<std::string, std::string>& env) const {
  std::map<std::string, std::string> session = sessionEnvironment();
  for (const auto& [name, value] : env) session[name] = value;
  std::vector<std::string> full = {"/usr/bin/nsenter",
                                   "-t",
                                   std::to_string(manager_ ? manager_->pid() : 0),
                                   "-m",
                                   "--",
                                   "/usr/sbin/runuser",
                                   "-u",
                                   user_.name(),
                                   "--",
                                   "/usr/bin/env",
                                   "-i"};
  for (const auto& [name, value] : session) full.push_back(name + "=" + value);
  full.insert(full.end(), command.begin(), command.end());
  return runProgram(full, "", respond);
}

ProgramRun UserManager::shell(const std::string& script, const std::map<std::string, std::string>& env) const {
  return run({"/bin/sh", "-c", "cd \"$HOME\" && " + script}, {}, env);
}

ProgramRun UserManager::vesk(const std::vector<std::string>& args, const ThrowawayUser::Respond& respond,
                             const std::map<std::string, std::string>& env) const {
  std::vector<std::string> command = {VESK_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return run(command, respond, env);
}

std::string UserManager::systemctl(const std::vector<std::string>& args) const {
  std::vector<std::string> command = {"/usr/bin/systemctl", "--user"};
  command.insert(command.end(), args.begin(), args.end());
  return run(command).out;
}

}  // namespace vesk::test
