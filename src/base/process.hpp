#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/subprocess.hpp"  // spawnDetached, for the callers that start programs

namespace vesk {

struct ProcessOptions {
  // Written to the child's standard input, which is then closed; without it the
  // child reads /dev/null.
  std::optional<std::string> input;
  // Standard error into the same pipe as standard output, interleaved as written;
  // false sends it to /dev/null.
  bool mergeStderr = true;
  // Standard error through a pipe of its own into result.error instead; mergeStderr
  // then has no effect.
  bool captureStderr = false;
  // The child's whole environment; without it the child inherits ours.
  std::optional<std::map<std::string, std::string>> environment;
  std::optional<std::filesystem::path> workingDirectory;
  // After this long the child is killed (SIGKILL), with whatever it started in its
  // process group, and result.timedOut is set.
  std::optional<std::chrono::milliseconds> timeout;
};

struct ProcessResult {
  int status = 0;  // the exit status, or 128 + the signal that ended it
  bool timedOut = false;
  std::string output;  // the bytes read from the pipe
  std::string error;   // the bytes of standard error, with captureStderr
  // The output as text: the bytes when they are valid UTF-8, else empty.
  std::string text() const;
};

// Runs the program at `path` (argv[0] is `path`) and waits for it. The output is
// read to its end before the wait, while the input is written, so neither side
// can block the other. The child starts with default signal dispositions, an empty
// signal mask, a process group of its own and no descriptor of ours but its three
// standard ones. Throws SystemError when the program cannot be started (missing,
// not executable, no such working folder).
ProcessResult runProcess(const std::string& path, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});

}  // namespace vesk
