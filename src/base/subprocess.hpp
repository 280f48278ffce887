#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/fd.hpp"

namespace vesk {

// Where one of the child's standard streams goes.
enum class Stream {
  inherit,         // our own descriptor of the same number
  null,            // /dev/null
  pipe,            // a pipe whose other end the Subprocess holds
  standardOutput,  // for its standard error: wherever its standard output goes
  standardError,   // for its standard output: our standard error
};

struct SubprocessOptions {
  std::string path;               // the program; argv[0] is the path too
  std::vector<std::string> args;  // the arguments after argv[0]
  Stream input = Stream::null;
  Stream output = Stream::pipe;
  Stream error = Stream::standardOutput;
  // The child's whole environment; without it the child inherits ours.
  std::optional<std::map<std::string, std::string>> environment;
  std::optional<std::filesystem::path> workingDirectory;
  // A process group of its own, so that kill() reaches whatever it starts in turn.
  bool ownProcessGroup = true;
};

// One child process, started and then waited for in separate steps; it starts no
// thread, so the caller reads and writes its pipes as suits it. The child starts
// with default signal dispositions, an empty signal mask and no descriptor of ours
// but the three standard ones it was given.
class Subprocess {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws SystemError when the program cannot be started (missing, not
  // executable, no such working folder) or the pipes cannot be made.
  static Subprocess start(const SubprocessOptions& options);

  Subprocess(Subprocess&& other) noexcept;
  Subprocess& operator=(Subprocess&& other) noexcept;
  // A child never waited for is killed (SIGKILL, its group with it) and reaped,
  // so none is left behind as a zombie or running on unwatched.
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  pid_t pid() const { return pid_; }
  // Our ends of the pipes; not valid for a stream that is not a pipe.
  Fd& input() { return input_; }
  Fd& output() { return output_; }
  Fd& error() { return error_; }

  // Sends `signal` to the child, and to its whole group when it has its own. Does
  // nothing once the child is reaped, so the id of another process is never hit.
  void kill(int signal);

  // Blocks until the child has ended, without reaping it: its id stays its own
  // until wait(). False (with errno) when the wait itself failed; the child is
  // then forgotten.
  bool awaitExit();
  // Blocks until the child ends and reaps it: its wait status (see exitStatus), or
  // nothing when the wait failed (errno is then set).
  std::optional<int> wait();
  // As wait(), but gives up at `deadline`, leaving the child running (nothing).
  // A wait that fails counts as an exit with status 1.
  std::optional<int> waitUntil(Clock::time_point deadline);

 private:
  Subprocess() = default;
  void forget();

  pid_t pid_ = 0;  // 0 once reaped
  bool ownGroup_ = false;
  Fd input_, output_, error_;
};

// A wait status as one number: the exit status, or 128 + the signal that ended it.
int exitStatus(int waitStatus);

// Starts the program in a new session with its standard streams on /dev/null and
// our environment, and does not wait for it: it is handed to init at once, so it
// outlives us and never lingers as our zombie. Throws SystemError when it cannot
// be started.
void spawnDetached(const std::string& path, const std::vector<std::string>& args);

}  // namespace vesk
