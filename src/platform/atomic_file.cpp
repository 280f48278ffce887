/*
 * Reads, appends and replaces whole files through POSIX calls and streams. Replacing and appending
 * share one write loop; they differ in how failure is told, by exception for the first and by
 * false for the second.
 */
#include "platform/atomic_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/errors.hpp"

namespace vesk {
namespace {

// A write may take fewer bytes than asked, so the loop drops what was taken and goes on with the
// rest. A signal that interrupts the call is no failure and leads to another try.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  // For "/a/b.json" the template is "/a/.b.json.XXXXXX"; mkostemp overwrites the six X's in place,
  // so `temp` then holds the real name for rename and unlink.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) throw SystemError(errno, "couldn't write " + path.string());
  // mkostemp creates the file for its owner alone, hence the fchmod. The fsync must come before
  // the rename, or a crash could leave the new name on incomplete content.
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  int err = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return;
  if (!ok) errno = err;
  // Taken before unlink, which may change errno.
  err = errno;
  ::unlink(temp.c_str());
  throw SystemError(err, "couldn't write " + path.string());
}

// A failure midway can leave the first part of `bytes` in the file.
bool appendToFile(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes);
  ::close(fd);
  return ok;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  // An empty file sets a fail bit on `out`, not on `in`, so it comes back as an empty string and
  // not as nothing.
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

}  // namespace vesk
