#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vesk {

// The one owner of a file descriptor: move-only, closed exactly once, when it goes
// out of scope or is reset, unless it was released.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  // Hands the descriptor over; this one then owns none.
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the one owned, if any, and takes `fd`; a failure to close is not told.
  void reset(int fd = -1) noexcept;
  // Closes it now for a caller that must know the close worked (a written file's
  // last error may only show here): 0, or the errno of the close. Owns none after.
  int close() noexcept;

 private:
  int fd_ = -1;
};

// A pipe, both ends close-on-exec and clear of 0, 1 and 2: a process started with
// a closed standard stream is handed those first, and setting up a child's streams
// would then overwrite the pipe. Throws SystemError when it cannot be made.
struct Pipe {
  Fd read, write;
};
Pipe makePipe();

// Writes all of `bytes`, going on after a short write or an interrupted one:
// 0 when everything is written, else the errno (EIO for a write that took nothing).
int writeAll(int fd, std::string_view bytes) noexcept;

// One read that is retried when interrupted: the bytes read, 0 at end of file,
// -1 with errno set on an error.
ssize_t readSome(int fd, char* buffer, std::size_t size) noexcept;

// Reads to end of file, handing each piece of at most `pieceSize` bytes to `piece`
// as it arrives: 0 at end of file, else the errno of the read. What `piece` throws
// goes through.
int readEach(int fd, std::size_t pieceSize, const std::function<void(std::string_view)>& piece);

// Reads to end of file into `bytes`: 0, the errno of the read, or EFBIG as soon as
// more than `limit` bytes arrive (no more is read then).
int readAll(int fd, std::string& bytes, std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace vesk
