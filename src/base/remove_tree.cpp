#include "base/remove_tree.hpp"

namespace vesk {
namespace fs = std::filesystem;
namespace {

constexpr fs::perms OWNER_ALL = fs::perms::owner_all;

bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

void addOwnerPermissions(const fs::path& folder) {
  std::error_code ignored;
  fs::permissions(folder, OWNER_ALL, fs::perm_options::add, ignored);
}

}  // namespace

void makeFoldersWritable(const fs::path& path) {
  if (!isFolder(path)) return;
  addOwnerPermissions(path);
  std::error_code ec;
  // Each folder is opened for reading only once the iterator steps into it, which is
  // after it has been given its permissions here.
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) addOwnerPermissions(it->path());
  }
}

std::error_code removeTree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (!ec) return ec;
  makeFoldersWritable(path);
  ec.clear();
  fs::remove_all(path, ec);
  return ec;
}

}  // namespace vesk
