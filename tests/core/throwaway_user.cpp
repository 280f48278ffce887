/*
 * Creates a real system account per test and runs programs under it, each in a fresh D-Bus session
 * with an unlocked keyring. The constructor makes the account, its home and the session script.
 * Public calls build a command, runScript wraps it in runuser, a bare environment and that script,
 * and runCommand feeds it and gathers its output. The keychain calls send small gdbus scripts down
 * the same path. The destructor must end the account's processes before userdel can succeed, and
 * removes the folder last.
 */
#include "core/throwaway_user.hpp"

#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/fd.hpp"
#include "base/subprocess.hpp"

namespace vesk::test {
namespace {

namespace fs = std::filesystem;

// Ends the program, and whatever it started, with SIGKILL after `limit`.
ProgramRun runCommand(const std::vector<std::string>& command, const std::string& input,
                      const std::function<std::string(const std::string&)>& respond = {},
                      std::chrono::seconds limit = std::chrono::seconds(90)) {
  // The first element is the program and the rest are its arguments; at() throws std::out_of_range
  // for an empty command.
  SubprocessOptions options;
  options.path = command.at(0);
  options.args.assign(command.begin() + 1, command.end());
  options.input = Stream::pipe;
  options.output = Stream::pipe;
  options.error = Stream::pipe;
  Subprocess child = Subprocess::start(options);
  // Writing to a child that has already closed its input would otherwise end the whole test
  // process. The setting is process-wide and stays in place afterwards.
  signal(SIGPIPE, SIG_IGN);
  // Without respond the input is complete now, so closing the pipe gives the child its end of
  // file. With respond the pipe stays open until the loop below has seen a line.
  if (!respond) {
    writeAll(child.input().get(), input);
    child.input().reset();
  }

  ProgramRun run;
  auto deadline = std::chrono::steady_clock::now() + limit;
  Fd* streams[2] = {&child.output(), &child.error()};
  std::string* sinks[2] = {&run.out, &run.err};
  bool killed = false;
  // Both streams are read together, since a child blocked on a full standard error pipe would
  // never finish its standard output.
  while (streams[0]->valid() || streams[1]->valid()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !killed) {
      child.kill(SIGKILL);
      killed = true;
    }
    pollfd fds[2] = {{streams[0]->get(), POLLIN, 0}, {streams[1]->get(), POLLIN, 0}};
    // Before the kill, poll waits at most until the deadline. Afterwards the remaining time is
    // negative, which poll would take as waiting forever, so a fixed second is used.
    int ready = poll(fds, 2, killed ? 1000 : static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      // After the kill, a silent second ends the reading even if some process still holds a pipe
      // open. Before it, a timeout just goes round again and reaches the kill above.
      if (killed) break;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts as readable too: output may still be buffered, and only a read returning
      // zero shows the end.
      if (!streams[i]->valid() || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = readSome(streams[i]->get(), buffer, sizeof buffer);
      if (n <= 0) {
        streams[i]->reset();
        continue;
      }
      sinks[i]->append(buffer, static_cast<std::size_t>(n));
      std::size_t lineEnd = run.out.find('\n');
      // The answer is sent once, because closing the input makes this test false from then on. If
      // the output so far is "ab\ncd", respond gets "ab". Without respond the input is already
      // closed, so the empty function is never called.
      if (child.input().valid() && lineEnd != std::string::npos) {
        writeAll(child.input().get(), respond(run.out.substr(0, lineEnd)));
        child.input().reset();
      }
    }
  }
  // The input may still be open if no full line ever came; a child waiting on it must see the end
  // before wait() is called.
  child.input().reset();
  child.output().reset();
  child.error().reset();
  std::optional<int> status = child.wait();
  // If no wait status is available, the run counts as failed with 1.
  run.status = status ? exitStatus(*status) : 1;
  return run;
}

// For setup steps that the test can't go on without; the exception carries the command's standard
// error.
void mustRun(const std::vector<std::string>& command) {
  ProgramRun run = runCommand(command, "");
  if (run.status != 0) throw std::runtime_error(command[0] + " failed: " + run.err);
}

// The session script: the command in a private D-Bus session with the user's
// keyring unlocked. The keyring daemon runs in the foreground so that it is
// ended with the session, and the command starts only once the daemon owns its
// bus name (else the bus would start a second, locked one). The command's
// standard error travels on descriptor 3, so the bus's and the keyring's
// messages on descriptor 2 can be dropped.
constexpr const char* SESSION_SCRIPT = R"SH(#!/bin/sh
cd "$HOME" || exit 97
exec 3>&2 2>/dev/null
exec dbus-run-session -- sh -c '
  printf vesk | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  tries=0
  until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
    tries=$((tries + 1))
    [ $tries -lt 200 ] || exit 98
    sleep 0.02
  done
  "$@" 2>&3 3>&-
  status=$?
  kill $keyring 2>/dev/null
  wait $keyring 2>/dev/null
  exit $status' sh "$@"
)SH";

// The process id keeps parallel test processes apart and the counter keeps users within one
// process apart: process 4321 gives vesk-t4321-0, then vesk-t4321-1.
std::string uniqueName() {
  static std::atomic<int> counter{0};
  return "vesk-t" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& command, const std::string& input,
                      const std::function<std::string(const std::string&)>& respond) {
  return runCommand(command, input, respond);
}

bool ThrowawayUser::available() {
  if (geteuid() != 0) return false;
  for (const char* tool : {"/usr/sbin/useradd", "/usr/sbin/userdel", "/usr/sbin/runuser", "/usr/bin/dbus-run-session",
                           "/usr/bin/gnome-keyring-daemon", "/usr/bin/gdbus"}) {
    if (access(tool, X_OK) != 0) return false;
  }
  return true;
}

ThrowawayUser::ThrowawayUser() {
  char pattern[] = "/tmp/vesk-user-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  // mkdtemp creates the folder with mode 0700 for root, and the new user has to pass through it to
  // reach its home and the session script.
  fs::permissions(root_, fs::perms(0755));
  home_ = root_ / "home";
  name_ = uniqueName();
  // With -M useradd doesn't create the home folder, so it is made below by root and handed over
  // with own().
  mustRun({"/usr/sbin/useradd", "-M", "-d", home_.string(), "-s", "/bin/sh", "-U", name_});
  passwd* entry = getpwnam(name_.c_str());
  if (!entry) throw std::runtime_error("no password entry for " + name_);
  // These ids must be stored before own() is called, which passes them to chown. The entry is
  // copied at once because getpwnam reuses its storage.
  uid_ = entry->pw_uid;
  gid_ = entry->pw_gid;
  fs::create_directories(home_ / ".run");
  fs::permissions(home_ / ".run", fs::perms(0700));
  own(home_);
  own(home_ / ".run");
  // The script lies beside the home folder and stays root's; mode 0755 lets the user read and run
  // it.
  std::ofstream(root_ / "session.sh") << SESSION_SCRIPT;
  fs::permissions(root_ / "session.sh", fs::perms(0755));
}

ThrowawayUser::~ThrowawayUser() {
  // A process that was just starting may escape one round, so try a few.
  for (int round = 0; round < 10; ++round) {
    endLeftoverProcesses();
    // Any other status, success included, ends the rounds, so this takes ten attempts at most.
    if (runCommand({"/usr/sbin/userdel", name_}, "").status != 8) break;  // 8: still in use
    usleep(100'000);
  }
  // The home folder lies inside root_, so this removes it as well. The error code form keeps a
  // failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void ThrowawayUser::own(const fs::path& path) const {
  // Walks upwards from the path and stops after the home folder: for home/a/b it changes home/a/b,
  // home/a and home. A path elsewhere, such as /etc, fails the prefix test at once and nothing is
  // changed.
  for (fs::path part = path; part.string().rfind(home_.string(), 0) == 0; part = part.parent_path()) {
    if (chown(part.c_str(), uid_, gid_) != 0) throw std::runtime_error("chown failed: " + part.string());
    if (part == home_) break;
  }
}

// A keyring daemon may outlive its session for a moment; only this user's own
// processes are ended, each by its id.
void ThrowawayUser::endLeftoverProcesses() const {
  // A killed process stays listed in /proc until it is reaped, so the scan repeats until it finds
  // none, for up to 20 rounds. uid_ starts as 0, which is root, so this must run only after the
  // constructor has stored the real id.
  for (int round = 0; round < 20; ++round) {
    bool any = false;
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", failed)) {
      std::string pid = entry.path().filename();
      // Only all-digit names are processes; entries such as "meminfo" are skipped.
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      // A process may vanish after being listed; the file then yields no lines and the entry is
      // passed over.
      std::ifstream status(entry.path() / "status");
      std::string line;
      while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        // The line reads like "Uid:\t1001\t1001\t1001\t1001", and the first number is the real
        // user id.
        std::istringstream fields(line.substr(4));
        uid_t real = 0;
        fields >> real;
        if (real == uid_) {
          kill(std::stoi(pid), SIGKILL);
          any = true;
        }
        break;
      }
    }
    if (!any) return;
    usleep(50'000);
  }
}

ThrowawayUser::Run ThrowawayUser::runScript(const std::vector<std::string>& command, const std::string& input,
                                            const Respond& respond) const {
  // env -i drops the test runner's own environment, so everything the program needs, the sanitizer
  // settings included, has to be listed here.
  std::vector<std::string> full = {
      "/usr/sbin/runuser",
      "-u",
      name_,
      "--",
      "/usr/bin/env",
      "-i",
      "HOME=" + home_.string(),
      "USER=" + name_,
      "LOGNAME=" + name_,
      "PATH=/usr/bin:/bin",
      "LANG=C.UTF-8",
      "XDG_RUNTIME_DIR=" + (home_ / ".run").string(),
      "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0",
      std::string("LSAN_OPTIONS=suppressions=") + VESK_SOURCE_DIR + "/tests/lsan.supp:print_suppressions=0",
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1",
      "/bin/sh",
      (root_ / "session.sh").string()};
  // The command follows the script's path and so becomes the script's "$@", with its argument
  // boundaries kept.
  full.insert(full.end(), command.begin(), command.end());
  return runCommand(full, input, respond);
}

ThrowawayUser::Run ThrowawayUser::vesk(const std::vector<std::string>& args, const std::string& input) const {
  std::vector<std::string> command = {VESK_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return runScript(command, input);
}

ThrowawayUser::Run ThrowawayUser::vesk(const std::vector<std::string>& args, const Respond& respond) const {
  std::vector<std::string> command = {VESK_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  // The empty input is not used when respond is set, since runCommand then writes only the answer.
  return runScript(command, "", respond);
}

ThrowawayUser::Run ThrowawayUser::shell(const std::string& script) const {
  return runScript({"/bin/sh", "-c", script}, "");
}

// The service and account reach the script as $1 and $2, with "probe" filling $0. The script
// prints prefixed lines that are parsed below. With no match it prints "count=0" and stops,
// leaving the label and attributes empty.
ThrowawayUser::KeychainItem ThrowawayUser::keychainItem(const std::string& service, const std::string& account) const {
  std::string script = R"SH(
bus="gdbus call --session --dest org.freedesktop.secrets"
found=$($bus --object-path /org/freedesktop/secrets --method org.freedesktop.Secret.Service.SearchItems "{'service': '$1', 'account': '$2'}")
items=$(printf '%s' "$found" | grep -o "/org/freedesktop/secrets/collection/[^']*")
echo "count=$(printf '%s' "$items" | grep -c .)"
first=$(printf '%s\n' "$items" | head -n 1)
[ -n "$first" ] || exit 0
echo "label=$($bus --object-path "$first" --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Item Label)"
echo "attributes=$($bus --object-path "$first" --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Item Attributes)"
)SH";
  Run run = runScript({"/bin/sh", "-c", script, "probe", service, account}, "");
  KeychainItem item;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    // The offsets are the prefix lengths: "count=" and "label=" have 6 characters, "attributes="
    // has 11. Only the prefix is cut, so later equals signs survive.
    if (line.rfind("count=", 0) == 0) item.count = std::atoi(line.c_str() + 6);
    if (line.rfind("label=", 0) == 0) item.label = line.substr(6);
    if (line.rfind("attributes=", 0) == 0) item.attributes = line.substr(11);
  }
  return item;
}

// Each object path that the search prints is deleted in turn; with no match the loop has nothing
// to do.
void ThrowawayUser::removeKeychainItems(const std::string& service, const std::string& account) const {
  std::string script = R"SH(
bus="gdbus call --session --dest org.freedesktop.secrets"
found=$($bus --object-path /org/freedesktop/secrets --method org.freedesktop.Secret.Service.SearchItems "{'service': '$1', 'account': '$2'}")
for item in $(printf '%s' "$found" | grep -o "/org/freedesktop/secrets/collection/[^']*"); do
  $bus --object-path "$item" --method org.freedesktop.Secret.Item.Delete >/dev/null
done
)SH";
  runScript({"/bin/sh", "-c", script, "remove", service, account}, "");
}

}  // namespace vesk::test
