#include "base/scratch_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.hpp"
#include "base/remove_tree.hpp"
#include "base/uuid.hpp"

namespace vesk {
namespace fs = std::filesystem;
namespace {

fs::path temporaryFolder() {
  std::error_code ec;
  fs::path temporary = fs::temp_directory_path(ec);
  if (ec) throw SystemError(ec.value(), "no temporary folder");
  return temporary;
}

Fd openFolder(const fs::path& path) {
  return Fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool lockNow(const Fd& folder) { return ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0; }

// Whether the open folder is still linked in, that is, no sweep removed it.
bool stillThere(const Fd& folder) {
  struct stat info {};
  return ::fstat(folder.get(), &info) == 0 && info.st_nlink > 0;
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& prefix) : path_(temporaryFolder() / (prefix + randomUUID())) {}

ScratchFolder::ScratchFolder(const std::string& prefix, Locked) : ScratchFolder(prefix) {
  // A sweep may take the folder in the moment between its making and its locking;
  // it holds the lock while it removes, so the folder is either found gone once
  // locked, or can't be locked at all. Either way a new name is tried.
  int error = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (attempt > 0) path_ = path_.parent_path() / (prefix + randomUUID());
    if (::mkdir(path_.c_str(), 0700) != 0) throw SystemError(errno, "couldn't create " + path_.string());
    Fd folder = openFolder(path_);
    if (!folder.valid()) {
      error = errno;
      continue;
    }
    if (!lockNow(folder)) {
      error = errno;
      continue;
    }
    if (stillThere(folder)) {
      lock_ = std::move(folder);
      return;
    }
    error = ENOENT;
  }
  throw SystemError(error, "couldn't lock " + path_.string());
}

// Removed while still locked, so no sweep can take it meanwhile; the lock goes after.
ScratchFolder::~ScratchFolder() { removeTree(path_); }

void ScratchFolder::sweepStale(const std::string& prefix) {
  std::error_code ec;
  fs::path temporary = fs::temp_directory_path(ec);
  if (ec) return;
  for (const auto& entry : fs::directory_iterator(temporary, ec)) {
    const fs::path& path = entry.path();
    if (!path.filename().string().starts_with(prefix)) continue;
    Fd folder = openFolder(path);
    struct stat info {};
    if (!folder.valid() && errno == EACCES && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::geteuid()) {
      // A folder of ours that can't even be read: opened once we may.
      ::chmod(path.c_str(), info.st_mode | S_IRWXU);
      folder = openFolder(path);
    }
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid()) continue;
    if (!lockNow(folder)) continue;  // in use
    removeTree(path);
  }
}

}  // namespace vesk
