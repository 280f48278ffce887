#pragma once

#include <filesystem>

namespace vesk::test {

// A fresh folder under the system's temporary directory, removed with its
// contents when the value goes away. Tests use it as the home folder.
class ScratchHome {
 public:
  ScratchHome();
  ~ScratchHome();
  ScratchHome(const ScratchHome&) = delete;
  ScratchHome& operator=(const ScratchHome&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vesk::test
