#pragma once

#include <filesystem>
#include <string>

namespace vesk {

// A folder named `prefix` and a new UUID in the system's temporary directory,
// removed with its contents, read-only folders too, when the value goes away. It
// is not created here: callers that need it to exist create it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix);  // throws SystemError without a temporary directory
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vesk
