/*
 * Runs child programs in two ways: watched through Subprocess, or let go through spawnDetached. A
 * watched start collects stream routing and attributes for posix_spawn, then keeps the pid and our
 * pipe ends. The wait methods zero pid_ once the child is reaped, and forget() kills and reaps one
 * still held on destruction or move assignment, so a non-zero pid_ stands for an unreaped child.
 * The detached start forks twice and reads a pipe to learn whether the exec worked.
 */
#include "base/subprocess.hpp"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/errors.hpp"

extern char** environ;

namespace vesk {
namespace {

// The posix_spawn family returns its error number instead of setting errno, so the result itself
// goes into the exception.
void check(int failed, const std::string& path) {
  if (failed != 0) throw SystemError(failed, "couldn't run " + path);
}

class FileActions {
 public:
  explicit FileActions(const std::string& path) : path_(path) {
    check(posix_spawn_file_actions_init(&actions_), path_);
  }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

  void dup(int from, int to) { check(posix_spawn_file_actions_adddup2(&actions_, from, to), path_); }
  void openNull(int to, int flags) {
    check(posix_spawn_file_actions_addopen(&actions_, to, "/dev/null", flags, 0), path_);
  }
  void changeFolder(const std::filesystem::path& folder) {
    check(posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str()), path_);
  }
  // Descriptors other code opened without O_CLOEXEC stay out of the child too.
  void closeTheRest() { check(posix_spawn_file_actions_addclosefrom_np(&actions_, 3), path_); }

 private:
  // A reference, not a copy: the string given to the constructor must outlive this object.
  const std::string& path_;
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  // Default dispositions for every signal and an empty mask, whatever ours are.
  SpawnAttributes(const std::string& path, bool ownGroup) {
    check(posix_spawnattr_init(&attributes_), path);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) flags |= POSIX_SPAWN_SETPGROUP;
    check(posix_spawnattr_setsigdefault(&attributes_, &all), path);
    check(posix_spawnattr_setsigmask(&attributes_, &none), path);
    // Group 0 means a new group whose id is the child's pid; it takes effect only with
    // POSIX_SPAWN_SETPGROUP in the flags.
    check(posix_spawnattr_setpgroup(&attributes_, 0), path);
    check(posix_spawnattr_setflags(&attributes_, flags), path);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// argv/envp arrays pointing into strings that must outlive them.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  // exec finds the end of each array by this null, so an empty list still gives a valid array.
  out.push_back(nullptr);
  return out;
}

// Sets up one of the child's streams; `pipe` is made when the stream asks for one,
// and `ours` is then given the end we keep.
void route(FileActions& actions, int stream, Stream where, Pipe& pipe, Fd& ours) {
  bool reading = stream == STDIN_FILENO;
  switch (where) {
    case Stream::inherit: return;
    case Stream::null: actions.openNull(stream, reading ? O_RDONLY : O_WRONLY); return;
    case Stream::pipe:
      pipe = makePipe();
      actions.dup(reading ? pipe.read.get() : pipe.write.get(), stream);
      ours = std::move(reading ? pipe.write : pipe.read);
      return;
    // File actions run in the order they were added, so for standard error this copies the already
    // routed standard output, be it a pipe or /dev/null.
    case Stream::standardOutput: actions.dup(STDOUT_FILENO, stream); return;
    // Standard output is routed before standard error, so descriptor 2 is still our own here.
    case Stream::standardError: actions.dup(STDERR_FILENO, stream); return;
  }
}

// waitpid that goes on when interrupted.
pid_t reap(pid_t pid, int& status) {
  pid_t reaped;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return reaped;
}

// Rounds up, so that 0.4 ms left gives 1 and not a busy loop of zero waits; a passed deadline
// gives 0. The cap of 60,000 keeps the value within an int, and waitUntil simply loops for longer
// waits.
int millisecondsUntil(Subprocess::Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Subprocess::Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

}  // namespace

// An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
int exitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 1;
}

Subprocess Subprocess::start(const SubprocessOptions& options) {
  Subprocess child;
  FileActions actions(options.path);
  // The child's ends of the pipes, closed here once it has them.
  Pipe input, output, error;
  route(actions, STDIN_FILENO, options.input, input, child.input_);
  route(actions, STDOUT_FILENO, options.output, output, child.output_);
  route(actions, STDERR_FILENO, options.error, error, child.error_);
  if (options.workingDirectory) actions.changeFolder(*options.workingDirectory);
  // Must come after the routing: it closes the pipe descriptors that the earlier dup actions copy
  // from.
  actions.closeTheRest();
  SpawnAttributes attributes(options.path, options.ownProcessGroup);

  std::vector<std::string> argStrings{options.path};
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  // Taken only once argStrings is complete, since a growing vector moves its strings and would
  // leave the pointers dangling.
  std::vector<char*> argv = pointers(argStrings);
  std::vector<std::string> envStrings;
  if (options.environment)
    for (const auto& [name, value] : *options.environment) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp = pointers(envStrings);

  pid_t pid = 0;
  check(posix_spawn(&pid, options.path.c_str(), actions.get(), attributes.get(), argv.data(),
                    options.environment ? envp.data() : environ),
        options.path);
  // Set only after a successful spawn: when something above throws, pid_ is still 0 and the
  // destructor just closes the pipes.
  child.pid_ = pid;
  child.ownGroup_ = options.ownProcessGroup;
  return child;
}

// The source's pid_ becomes 0, so its destructor doesn't kill the child that now belongs here.
Subprocess::Subprocess(Subprocess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      ownGroup_(other.ownGroup_),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)) {}

Subprocess& Subprocess::operator=(Subprocess&& other) noexcept {
  if (this == &other) return *this;
  // The child held so far is killed and reaped before its id is overwritten.
  forget();
  pid_ = std::exchange(other.pid_, 0);
  ownGroup_ = other.ownGroup_;
  input_ = std::move(other.input_);
  output_ = std::move(other.output_);
  error_ = std::move(other.error_);
  return *this;
}

Subprocess::~Subprocess() { forget(); }

void Subprocess::forget() {
  input_.reset();
  output_.reset();
  error_.reset();
  if (pid_ == 0) return;
  // SIGKILL can't be caught or ignored, so the blocking reap that follows isn't left waiting on an
  // unwilling child.
  kill(SIGKILL);
  int status = 0;
  reap(pid_, status);
  pid_ = 0;
}

void Subprocess::kill(int signal) {
  // A pid of 0 would make ::kill signal our own process group.
  if (pid_ == 0) return;
  // The group's id is the child's, and stays taken while the child is unreaped.
  ::kill(ownGroup_ ? -pid_ : pid_, signal);
}

bool Subprocess::awaitExit() {
  siginfo_t info{};
  int waited;
  // WNOWAIT leaves the ended child as a zombie, which keeps its id taken, so kill() still can't
  // hit a stranger.
  while ((waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT)) != 0 && errno == EINTR) {
  }
  // The one failure left is that it is not our child (any more): forget its id.
  if (waited != 0) pid_ = 0;
  return waited == 0;
}

std::optional<int> Subprocess::wait() {
  int status = 0;
  pid_t reaped = reap(pid_, status);
  // Reaped, or not our child (any more): either way its id is not ours to use.
  pid_ = 0;
  if (reaped < 0) return std::nullopt;
  return status;
}

std::optional<int> Subprocess::waitUntil(Clock::time_point deadline) {
  // A pidfd becomes readable when the child ends, so poll can sleep until then. Where the kernel
  // gives none, the loop below checks every 10 ms at most.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
  for (;;) {
    int status = 0;
    // Checked before the deadline, so a child that has already ended is reaped even when the
    // deadline has passed.
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = 0;
      return status;
    }
    if (done < 0 && errno != EINTR) {
      // Nothing left to wait for: count it as a failure of the program.
      pid_ = 0;
      // Encoded as a wait status, which exitStatus() turns into 1.
      return W_EXITCODE(1, 0);
    }
    if (Clock::now() >= deadline) return std::nullopt;
    int slice = millisecondsUntil(deadline);
    if (pidfd.valid()) {
      pollfd fd{pidfd.get(), POLLIN, 0};
      ::poll(&fd, 1, slice);
    } else {
      ::poll(nullptr, 0, std::min(slice, 10));
    }
  }
}

namespace {

// In the forked children only async-signal-safe calls are allowed: report errno
// through the error pipe and leave.
[[noreturn]] void failChild(int errorPipe) {
  // Saved first, because the write may change errno.
  int err = errno;
  (void)writeAll(errorPipe, std::string_view(reinterpret_cast<const char*>(&err), sizeof err));
  ::_exit(127);
}

[[noreturn]] void execDetached(const char* path, char* const* argv, int errorPipe) {
  int null = ::open("/dev/null", O_RDWR);
  if (null < 0) failChild(errorPipe);
  for (int fd = 0; fd <= 2; ++fd)
    if (::dup2(null, fd) < 0) failChild(errorPipe);
  // If /dev/null itself landed on 0, 1 or 2, it is one of the standard streams and must stay open.
  if (null > 2) ::close(null);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  // Ignored signals and the mask survive exec, so both are reset here. The calls for SIGKILL and
  // SIGSTOP fail harmlessly.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Marked close-on-exec, not closed: the error pipe must still work if execve fails, and a
  // successful execve closes it, which the parent sees as end of file.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::execve(path, argv, environ);
  // Reached only when execve failed, as it doesn't return otherwise.
  failChild(errorPipe);
}

}  // namespace

void spawnDetached(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argStrings{path};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  // Built before the fork, since allocating memory isn't async-signal-safe in the child.
  std::vector<char*> argv = pointers(argStrings);
  Pipe errors = makePipe();

  pid_t middle = ::fork();
  if (middle < 0) throw SystemError(errno, "couldn't run " + path);
  if (middle == 0) {
    ::close(errors.read.get());
    // The new session detaches the program from our terminal. The second fork leaves it a
    // non-leader, and the middle process's exit orphans it.
    if (::setsid() < 0) failChild(errors.write.get());
    pid_t last = ::fork();
    if (last < 0) failChild(errors.write.get());
    if (last > 0) ::_exit(0);
    execDetached(path.c_str(), argv.data(), errors.write.get());
  }
  // Our copy of the write end must go, or the read below would never see end of file.
  errors.write.reset();
  int status = 0;
  reap(middle, status);

  int err = 0;
  // Blocks until the exec closes the pipe (0 bytes: started) or a child sends its errno.
  ssize_t n = readSome(errors.read.get(), reinterpret_cast<char*>(&err), sizeof err);
  if (n == static_cast<ssize_t>(sizeof err)) throw SystemError(err, "couldn't run " + path);
}

}  // namespace vesk
