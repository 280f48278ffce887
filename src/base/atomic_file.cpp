#include "base/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>

#include "base/errors.hpp"
#include "base/fd.hpp"

namespace vesk {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t SUFFIX_LENGTH = 6;
std::mutex namedLock;
bool namedTemporaries = false;

bool useNamed() {
  std::lock_guard lock(namedLock);
  return namedTemporaries;
}

// The names of the temporaries of `path`: "." + its name + "." + six letters or digits.
std::string temporaryPrefix(const fs::path& path) { return "." + path.filename().string() + "."; }

std::string randomSuffix() {
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  std::string suffix;
  for (std::size_t i = 0; i < SUFFIX_LENGTH; ++i) suffix.push_back(letters[pick(generator)]);
  return suffix;
}

fs::path folderOf(const fs::path& path) {
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

// One write's temporary: open and locked from the start, removed again unless it
// was renamed into place.
class Temporary {
 public:
  explicit Temporary(const fs::path& path) : path_(path), folder_(folderOf(path)) {}
  ~Temporary() {
    if (!name_.empty()) ::unlink(name_.c_str());
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  // Opens an unnamed file in the folder, or a named one where the file system has
  // no unnamed files. Returns the errno of the failure, or 0.
  int open(mode_t mode) {
    const bool named = useNamed();
    fd_.reset(named ? -1 : ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!fd_.valid()) {
      // EOPNOTSUPP, EISDIR or EINVAL: no unnamed files here (or an older kernel).
      if (!named && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
      for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
        std::string name = (folder_ / (temporaryPrefix(path_) + randomSuffix())).string();
        fd_.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd_.valid()) name_ = name;
        if (!fd_.valid() && errno != EEXIST) return errno;
      }
      if (!fd_.valid()) return EEXIST;
    }
    // Held until the rename, so that a sweep by another writer leaves it alone.
    if (::flock(fd_.get(), LOCK_EX) != 0) return errno;
    return 0;
  }

  int fd() const { return fd_.get(); }

  // Gives an unnamed file its name for the rename. Returns the errno, or 0.
  int name() {
    if (!name_.empty()) return 0;
    std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = (folder_ / (temporaryPrefix(path_) + randomSuffix())).string();
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = name;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  // Renames it over `path`. Returns the errno, or 0.
  int rename() {
    if (::rename(name_.c_str(), path_.c_str()) != 0) return errno;
    name_.clear();
    return 0;
  }

 private:
  fs::path path_;
  fs::path folder_;
  std::string name_;  // empty while unnamed and after the rename
  Fd fd_;
};

[[noreturn]] void fail(int err, const fs::path& path, const char* step) {
  throw SystemError(err, "couldn't write " + path.string() + " (" + step + ")");
}

// Makes the rename survive a crash; best effort, as some file systems refuse it.
void syncFolder(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

bool hasTemporarySuffix(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + SUFFIX_LENGTH || !name.starts_with(prefix)) return false;
  for (char c : name.substr(prefix.size())) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!plain) return false;
  }
  return true;
}

// Removes one leftover when nobody holds it. Only the name is removed: a link is
// never followed, and a folder is left alone.
void removeIfStale(int folder, const char* name) {
  Fd fd(::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ELOOP) ::unlinkat(folder, name, 0);
    return;
  }
  struct stat info {};
  bool stale = ::fstat(fd.get(), &info) == 0 && !S_ISDIR(info.st_mode) &&
               (!S_ISREG(info.st_mode) || ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0);
  if (stale) ::unlinkat(folder, name, 0);
}

void sweep(const fs::path& folder, std::string_view prefix, bool exactTemporaries) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name(entry->d_name);
    bool ours = exactTemporaries ? hasTemporarySuffix(name, prefix) : name.starts_with(prefix);
    if (ours && name.size() > prefix.size()) removeIfStale(::dirfd(listing), entry->d_name);
  }
  ::closedir(listing);
}

}  // namespace

void writeFileAtomically(const fs::path& path, std::string_view bytes, mode_t mode) {
  sweep(folderOf(path), temporaryPrefix(path), true);
  Temporary temporary(path);
  if (int err = temporary.open(mode)) fail(err, path, "create a temporary file");
  // The mode as asked, whatever the umask took away.
  if (::fchmod(temporary.fd(), mode) != 0) fail(errno, path, "set its mode");
  if (int err = writeAll(temporary.fd(), bytes)) fail(err, path, "write");
  if (::fsync(temporary.fd()) != 0) fail(errno, path, "flush to disk");
  if (int err = temporary.name()) fail(err, path, "name the temporary file");
  if (int err = temporary.rename()) fail(err, path, "rename into place");
  syncFolder(folderOf(path));
}

void sweepStaleTemporaries(const fs::path& folder, std::string_view prefix) { sweep(folder, prefix, false); }

testing_only::ScopedNamedTemporaries::ScopedNamedTemporaries(bool named)
    : override_(namedTemporaries, named, namedLock) {}

bool appendToFile(const fs::path& path, std::string_view bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644));
  if (!fd.valid()) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return writeAll(fd.get(), bytes) == 0;
}

std::optional<std::string> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

}  // namespace vesk
