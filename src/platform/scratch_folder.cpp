/*
 * Picks a unique path under the temporary folder without creating it, and deletes whatever is
 * there on destruction.
 */
#include "platform/scratch_folder.hpp"

#include "platform/errors.hpp"
#include "platform/uuid.hpp"

namespace vesk {

ScratchFolder::ScratchFolder(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
  if (ec) throw SystemError(ec.value(), "no temporary folder");
  path_ = temporary / (prefix + randomUUID());
}

ScratchFolder::~ScratchFolder() {
  // Keeps a file system error from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vesk
