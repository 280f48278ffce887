#include "base/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "base/fd.hpp"

namespace vesk {

std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit) {
  Fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) return std::nullopt;

  // The size is only a hint: the file may grow while it is read, so the bound is
  // kept on what arrives.
  std::string content;
  if (readAll(file.get(), content, limit) != 0) return std::nullopt;
  return content;
}

}  // namespace vesk
