/*
 * Reads a whole regular file into memory up to a size limit, and returns nothing if it can't be
 * opened, isn't regular, is too large or fails to read.
 */
#include "platform/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vesk {
namespace {

class ReadOnlyFd {
 public:
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOFOLLOW refuses a
  // symbolic link as the last component.
  explicit ReadOnlyFd(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC)) {}
  ~ReadOnlyFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFd(const ReadOnlyFd&) = delete;
  ReadOnlyFd& operator=(const ReadOnlyFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit) {
  ReadOnlyFd file(path);
  if (file.get() < 0) return std::nullopt;
  struct stat info {};
  // Asking the descriptor rather than the path ties the check to the very file that is read.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) return std::nullopt;

  // The size is only a hint: the file may grow while it is read, so the bound is
  // kept on what arrives.
  std::string content;
  char buffer[16 * 1024];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return content;
    if (content.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace vesk
