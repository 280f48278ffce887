/*
 * Wraps descriptor calls so that ownership and interrupted calls are dealt with in one place. The
 * read and write loops borrow the descriptor they get, never close it and report trouble as an
 * errno, while building a pipe throws. Both read-to-end loops go through readSome, so they never
 * see EINTR.
 */
#include "base/fd.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "base/errors.hpp"

namespace vesk {

void Fd::reset(int fd) noexcept {
  // Resetting to the number already held must not close it, or fd_ would name a closed descriptor.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int Fd::close() noexcept {
  int fd = release();
  if (fd < 0) return 0;
  // Linux frees the descriptor even when close fails, so it is never retried.
  return ::close(fd) == 0 ? 0 : errno;
}

namespace {

Fd aboveStandardStreams(Fd fd) {
  if (fd.get() > 2) return fd;
  // Takes the lowest free number from 3 up, so ends made as 0 and 1 can become 3 and 4. The old
  // descriptor closes with the parameter.
  int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (moved < 0) throw SystemError(errno, "couldn't make a pipe");
  return Fd(moved);
}

}  // namespace

Pipe makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw SystemError(errno, "couldn't make a pipe");
  // Both ends get owners before either is moved, so a throw closes both.
  Fd read(fds[0]);
  Fd write(fds[1]);
  return {aboveStandardStreams(std::move(read)), aboveStandardStreams(std::move(write))};
}

int writeAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

ssize_t readSome(int fd, char* buffer, std::size_t size) noexcept {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

int readEach(int fd, std::size_t pieceSize, const std::function<void(std::string_view)>& piece) {
  std::unique_ptr<char[]> buffer(new char[pieceSize]);
  for (;;) {
    ssize_t n = readSome(fd, buffer.get(), pieceSize);
    if (n < 0) return errno;
    if (n == 0) return 0;
    // The view is good only during the call, since the next read reuses the buffer.
    piece(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
}

int readAll(int fd, std::string& bytes, std::size_t limit) {
  char buffer[16 * 1024];
  for (;;) {
    ssize_t n = readSome(fd, buffer, sizeof buffer);
    if (n < 0) return errno;
    if (n == 0) return 0;
    // With a limit of 10 and 8 bytes held, 3 more fail (3 > 2) and are not appended. The first
    // test keeps the subtraction from wrapping when `bytes` came in longer than the limit.
    if (bytes.size() > limit || static_cast<std::size_t>(n) > limit - bytes.size()) return EFBIG;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace vesk
