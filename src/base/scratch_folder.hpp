#pragma once

#include <filesystem>
#include <string>

#include "base/fd.hpp"

namespace vesk {

// A folder named `prefix` and a new UUID in the system's temporary directory,
// removed with its contents, read-only folders too, when the value goes away. It
// is not created here unless asked: other callers create it when they need it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix);  // throws SystemError without a temporary directory

  // Creates the folder now and keeps an advisory lock on it while the value lives.
  // A process that is killed leaves its folder behind, but the lock goes with the
  // process, so sweepStale can tell such a folder from one still in use.
  struct Locked {};
  ScratchFolder(const std::string& prefix, Locked);  // throws SystemError when it can't be made or locked

  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

  // Removes every folder of this user in the temporary directory whose name begins
  // with `prefix` and that no locked ScratchFolder holds, in any process: what
  // killed processes left. Read-only folders inside go too. Best effort.
  static void sweepStale(const std::string& prefix);

 private:
  std::filesystem::path path_;
  Fd lock_;
};

}  // namespace vesk
