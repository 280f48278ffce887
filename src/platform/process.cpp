/*
 * Starts child processes in two ways: runProcess waits for the child and returns its output and
 * status, while spawnDetached leaves it running on its own and reports only a failure to start.
 * runProcess makes the pipes, spawns, closes its copies of the child's ends, moves data with
 * exchange and collects the exit with exitedBy, both under one deadline; when either gives up, the
 * child is killed and reaped. spawnDetached forks twice and learns of a failed exec through a
 * close-on-exec pipe.
 */
#include "platform/process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/errors.hpp"
#include "platform/utf8.hpp"

extern char** environ;

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // Taking the descriptor by release leaves the source empty, so exactly one object closes it.
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

// Keeps a descriptor clear of 0, 1 and 2, which a process started with a closed
// standard stream may hand out, so that setting up the child's streams cannot
// overwrite it.
Fd aboveStandardStreams(int fd) {
  if (fd > 2) return Fd(fd);
  // The copy gets the lowest free number from 3 up, so a pipe end that came out as 1 may become 3.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // Saved first, because close may change errno.
  int err = errno;
  ::close(fd);
  if (moved < 0) throw SystemError(err, "couldn't make a pipe");
  return Fd(moved);
}

Pipe makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw SystemError(errno, "couldn't make a pipe");
  // Owned before the read end is moved, so the write end is closed if that step throws.
  Fd write(fds[1]);
  Fd read = aboveStandardStreams(fds[0]);
  return {std::move(read), aboveStandardStreams(write.release())};
}

void setNonBlocking(int fd) {
  // F_SETFL replaces the whole set of flags, so the present ones are read and kept.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// argv/envp arrays pointing into strings that must outlive them.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  // The exec functions find the end of the array by this null.
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> argumentList(const std::string& path, const std::vector<std::string>& args) {
  // By convention the first argument is the program's own path.
  std::vector<std::string> list{path};
  list.insert(list.end(), args.begin(), args.end());
  return list;
}

int statusOf(int wait) {
  if (WIFEXITED(wait)) return WEXITSTATUS(wait);
  // Follows the shell's convention: a child ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(wait)) return 128 + WTERMSIG(wait);
  return 1;
}

int reap(pid_t pid) {
  int wait = 0;
  while (::waitpid(pid, &wait, 0) < 0) {
    // An interrupted wait is tried again; after another error no status can be had, and 1 stands
    // in for it.
    if (errno != EINTR) return 1;
  }
  return statusOf(wait);
}

// Ties the init and destroy calls to a scope, also when an exception leaves it. Copying is ruled
// out, since both copies would destroy the same actions.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  // Default dispositions for every signal and an empty mask, whatever ours are.
  SpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    // The two signal sets have no effect unless these flags name them.
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

// Keeps SIGPIPE from ending the process while we write to a child that stopped
// reading: blocked in this thread for the scope, and a SIGPIPE raised meanwhile
// is taken off the pending set again before the mask is restored.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipeSet_);
    sigaddset(&pipeSet_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Noted before blocking, so that the destructor leaves alone a SIGPIPE that was already
    // waiting and isn't ours to discard.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet_, &previous_);
  }
  ~SigpipeGuard() {
    if (raised && !wasPending_) {
      timespec zero{0, 0};
      // The zero timeout makes this a check rather than a wait; only an interruption repeats it.
      while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;
  bool raised = false;

 private:
  sigset_t pipeSet_, previous_;
  bool wasPending_ = false;
};

int millisecondsUntil(std::optional<Clock::time_point> deadline) {
  // A negative timeout makes poll wait without limit.
  if (!deadline) return -1;
  // Rounded up, so that 0.4 ms left gives 1 rather than 0 and callers don't spin until the
  // deadline. The cap of a minute keeps the value within an int; callers loop, so an early wake-up
  // only costs them another round.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

bool pastDeadline(std::optional<Clock::time_point> deadline) { return deadline && Clock::now() >= *deadline; }

// Appends what can be read now; false at end of file or on an error.
bool readAvailable(int fd, std::string& output) {
  char buffer[64 * 1024];
  // Reading on until EAGAIN needs a non-blocking descriptor; on a blocking one the loop would wait
  // for the child instead of going back to poll.
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

// Writes as much of `rest` as the pipe takes now; false when the pipe is done
// with (everything written, or the child closed its end).
bool writeAvailable(int fd, std::string_view& rest, SigpipeGuard& sigpipe) {
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), std::min<std::size_t>(rest.size(), 64 * 1024));
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Tells the guard that this thread now has a SIGPIPE pending, which it must take off before
    // unblocking the signal.
    if (n < 0 && errno == EPIPE) sigpipe.raised = true;
    return false;
  }
  return false;
}

// Feeds the input and collects the output until the output ends or the deadline
// passes; true when it ended in time.
bool exchange(Fd& output, Fd& input, std::string_view rest, std::optional<Clock::time_point> deadline,
              std::string& collected) {
  SigpipeGuard sigpipe;
  // With nothing to send, closing the pipe at once lets the child see the end of its input.
  if (input.open() && rest.empty()) input.reset();
  while (output.open()) {
    pollfd fds[2] = {{output.get(), POLLIN, 0}, {input.get(), POLLOUT, 0}};
    int count = ::poll(fds, input.open() ? 2 : 1, millisecondsUntil(deadline));
    if (count < 0 && errno != EINTR) return false;
    // Zero may mean only that the capped wait ran out, and an interruption also lands here, so the
    // deadline itself decides.
    if (count <= 0) {
      if (pastDeadline(deadline)) return false;
      continue;
    }
    // Any event leads to a read, since a hang-up can arrive without POLLIN and the read then finds
    // the end of file.
    if (fds[0].revents && !readAvailable(output.get(), collected)) output.reset();
    if (input.open() && fds[1].revents && !writeAvailable(input.get(), rest, sigpipe)) input.reset();
  }
  // The output may end before all input is written. Closing the pipe here keeps a child that still
  // reads from waiting for more while we wait for its exit.
  input.reset();
  return true;
}

// Waits for the child to exit, until the deadline when there is one.
bool exitedBy(pid_t pid, std::optional<Clock::time_point> deadline, int& status) {
  if (!deadline) {
    status = reap(pid);
    return true;
  }
  // A pidfd becomes readable when the child exits, so poll wakes at once. Where it can't be
  // opened, the loop below looks again at least every 10 ms.
  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    int wait = 0;
    // Checked before the deadline, so a child that has already exited counts as finished even when
    // time is up.
    pid_t done = ::waitpid(pid, &wait, WNOHANG);
    if (done == pid) {
      status = statusOf(wait);
      return true;
    }
    if (done < 0 && errno != EINTR) {
      status = 1;
      return true;
    }
    if (pastDeadline(deadline)) return false;
    int slice = millisecondsUntil(deadline);
    if (pidfd.open()) {
      pollfd fd{pidfd.get(), POLLIN, 0};
      ::poll(&fd, 1, slice);
    } else {
      ::poll(nullptr, 0, std::min(slice, 10));
    }
  }
}

}  // namespace

// Output that isn't valid UTF-8 gives an empty string as a whole, not a repaired or shortened one.
std::string ProcessResult::text() const { return isValidUTF8(output) ? output : std::string(); }

ProcessResult runProcess(const std::string& path, const std::vector<std::string>& args, const ProcessOptions& options) {
  Pipe output = makePipe();
  Pipe input;
  if (options.input) input = makePipe();

  // The child carries the actions out in the order they are added. Closing everything from 3 up
  // has to come last, because the dup2 steps still need the pipe ends, which lie in that range.
  FileActions actions;
  if (options.input)
    posix_spawn_file_actions_adddup2(actions.get(), input.read.get(), 0);
  else
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), 1);
  if (options.mergeStderr)
    posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), 2);
  else
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  if (options.workingDirectory)
    posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDirectory->c_str());
  // Descriptors other code opened without O_CLOEXEC stay out of the child too.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  SpawnAttributes attributes;

  std::vector<std::string> argStrings = argumentList(path, args);
  std::vector<char*> argv = pointers(argStrings);
  std::vector<std::string> envStrings;
  if (options.environment)
    for (const auto& [name, value] : *options.environment) envStrings.push_back(name + "=" + value);
  // Taken only once the list is complete, as growing the vector would move the strings and leave
  // the pointers dangling.
  std::vector<char*> envp = pointers(envStrings);

  std::optional<Clock::time_point> deadline;
  // Set before the spawn, so one time limit covers starting, exchanging data and exiting together.
  if (options.timeout) deadline = Clock::now() + *options.timeout;
  pid_t pid = 0;
  int failed = posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(),
                           options.environment ? envp.data() : environ);
  // While we held a write end ourselves, the output would never reach its end. Dropping our read
  // end lets a write fail with EPIPE once the child's side is gone.
  output.write.reset();
  input.read.reset();
  if (failed != 0) throw SystemError(failed, "couldn't run " + path);

  setNonBlocking(output.read.get());
  if (input.write.open()) setNonBlocking(input.write.get());
  ProcessResult result;
  std::string_view toWrite = options.input ? std::string_view(*options.input) : std::string_view();
  bool ended = exchange(output.read, input.write, toWrite, deadline, result.output) &&
               exitedBy(pid, deadline, result.status);
  if (ended) return result;

  ::kill(pid, SIGKILL);
  result.timedOut = true;
  // Waiting without a deadline is fine after SIGKILL, and it leaves no zombie behind.
  result.status = reap(pid);
  // Picks up what the child wrote before it was killed. The pipe is non-blocking, so a grandchild
  // that still holds it open can't stall this.
  if (output.read.open()) readAvailable(output.read.get(), result.output);
  return result;
}

namespace {

// In the forked children only async-signal-safe calls are allowed: report errno
// through the error pipe and leave.
[[noreturn]] void failChild(int errorPipe) {
  int err = errno;
  // A pipe takes something as small as an int in one piece, which the reader relies on when it
  // compares sizes.
  while (::write(errorPipe, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

[[noreturn]] void execDetached(const char* path, char* const* argv, int errorPipe) {
  int null = ::open("/dev/null", O_RDWR);
  if (null < 0) failChild(errorPipe);
  // The error pipe survives this because makePipe keeps its ends above 2.
  for (int fd = 0; fd <= 2; ++fd)
    if (::dup2(null, fd) < 0) failChild(errorPipe);
  if (null > 2) ::close(null);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  // Ignored signals would stay ignored across exec. The calls for SIGKILL and SIGSTOP fail, which
  // does no harm.
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &byDefault, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Marked close-on-exec rather than closed, since the error pipe must stay usable until execve
  // succeeds.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  ::execve(path, argv, environ);
  // Reached only when execve failed, as it doesn't return on success.
  failChild(errorPipe);
}

}  // namespace

void spawnDetached(const std::string& path, const std::vector<std::string>& args) {
  // Built before the fork, because the children must not allocate memory.
  std::vector<std::string> argStrings = argumentList(path, args);
  std::vector<char*> argv = pointers(argStrings);
  Pipe errors = makePipe();

  pid_t middle = ::fork();
  if (middle < 0) throw SystemError(errno, "couldn't run " + path);
  if (middle == 0) {
    ::close(errors.read.get());
    if (::setsid() < 0) failChild(errors.write.get());
    pid_t last = ::fork();
    if (last < 0) failChild(errors.write.get());
    // The middle process ends at once, so the last one gets a new parent and the caller never has
    // to reap it. Not being the session's leader, the last one can't gain a controlling terminal
    // either.
    if (last > 0) ::_exit(0);
    execDetached(path.c_str(), argv.data(), errors.write.get());
  }
  // Our own write end would otherwise keep the read below from ever ending.
  errors.write.reset();
  reap(middle);

  int err = 0;
  ssize_t n;
  // Returns 0 bytes when a successful exec closes the pipe, or the errno that a failing child
  // sent.
  while ((n = ::read(errors.read.get(), &err, sizeof err)) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof err)) throw SystemError(err, "couldn't run " + path);
}

}  // namespace vesk
