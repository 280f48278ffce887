#include "base/process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "base/errors.hpp"
#include "base/fd.hpp"
#include "base/subprocess.hpp"
#include "base/utf8.hpp"

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;

void setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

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
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet_, &previous_);
  }
  ~SigpipeGuard() {
    if (raised && !wasPending_) {
      timespec zero{0, 0};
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
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

bool pastDeadline(std::optional<Clock::time_point> deadline) { return deadline && Clock::now() >= *deadline; }

// Appends what can be read now; false at end of file or on an error.
bool readAvailable(int fd, std::string& output) {
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = readSome(fd, buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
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
    if (n < 0 && errno == EPIPE) sigpipe.raised = true;
    return false;
  }
  return false;
}

// Feeds the input and collects the output (and standard error, when it has a pipe
// of its own) until both end or the deadline passes; true when they ended in time.
bool exchange(Fd& output, Fd& error, Fd& input, std::string_view rest, std::optional<Clock::time_point> deadline,
              std::string& collected, std::string& errors) {
  SigpipeGuard sigpipe;
  if (input.valid() && rest.empty()) input.reset();
  while (output.valid() || error.valid()) {
    pollfd fds[3] = {{output.get(), POLLIN, 0}, {error.get(), POLLIN, 0}, {input.get(), POLLOUT, 0}};
    // poll skips the negative descriptors of the streams already done with.
    int count = ::poll(fds, input.valid() ? 3 : 2, millisecondsUntil(deadline));
    if (count < 0 && errno != EINTR) return false;
    if (count <= 0) {
      if (pastDeadline(deadline)) return false;
      continue;
    }
    if (output.valid() && fds[0].revents && !readAvailable(output.get(), collected)) output.reset();
    if (error.valid() && fds[1].revents && !readAvailable(error.get(), errors)) error.reset();
    if (input.valid() && fds[2].revents && !writeAvailable(input.get(), rest, sigpipe)) input.reset();
  }
  input.reset();
  return true;
}

}  // namespace

std::string ProcessResult::text() const { return isValidUTF8(output) ? output : std::string(); }

ProcessResult runProcess(const std::string& path, const std::vector<std::string>& args, const ProcessOptions& options) {
  SubprocessOptions spawn;
  spawn.path = path;
  spawn.args = args;
  spawn.input = options.input ? Stream::pipe : Stream::null;
  spawn.output = Stream::pipe;
  spawn.error = options.captureStderr ? Stream::pipe : options.mergeStderr ? Stream::standardOutput : Stream::null;
  spawn.environment = options.environment;
  spawn.workingDirectory = options.workingDirectory;
  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;
  Subprocess child = Subprocess::start(spawn);

  setNonBlocking(child.output().get());
  if (child.error().valid()) setNonBlocking(child.error().get());
  if (child.input().valid()) setNonBlocking(child.input().get());
  ProcessResult result;
  std::string_view toWrite = options.input ? std::string_view(*options.input) : std::string_view();
  if (exchange(child.output(), child.error(), child.input(), toWrite, deadline, result.output, result.error)) {
    std::optional<int> status = deadline ? child.waitUntil(*deadline) : child.wait();
    if (status || !deadline) {
      result.status = status ? exitStatus(*status) : 1;
      return result;
    }
  }

  // The whole group goes, so that what the program started cannot outlive it.
  child.kill(SIGKILL);
  result.timedOut = true;
  std::optional<int> status = child.wait();
  result.status = status ? exitStatus(*status) : 1;
  if (child.output().valid()) readAvailable(child.output().get(), result.output);
  if (child.error().valid()) readAvailable(child.error().get(), result.error);
  return result;
}

}  // namespace vesk
