/*
 * Makes a uniquely named home folder and removes it again at the end of its scope.
 */
#include "support/scratch_home.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace vesk::test {

ScratchHome::ScratchHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vesk-home-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchHome::~ScratchHome() {
  std::error_code ignored;
  // A test may have taken away the folder's permissions, and remove_all could not list it then.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vesk::test
