/*
 * Composes a path without creating anything at it; the destructor drops the error code of
 * removeTree, so a folder that can't be removed simply stays.
 */
#include "base/scratch_folder.hpp"

#include "base/errors.hpp"
#include "base/remove_tree.hpp"
#include "base/uuid.hpp"

namespace vesk {

ScratchFolder::ScratchFolder(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
  if (ec) throw SystemError(ec.value(), "no temporary folder");
  path_ = temporary / (prefix + randomUUID());
}

ScratchFolder::~ScratchFolder() { removeTree(path_); }

}  // namespace vesk
