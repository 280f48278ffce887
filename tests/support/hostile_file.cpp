/*
 * Makes the obstacles for tests that read files under the home. Each entry clears the path first
 * and then builds one thing there, with a shell command of the same effect beside it.
 */
#include "support/hostile_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace vesk::test {
namespace fs = std::filesystem;
namespace {

void clear(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // A link is removed itself, not followed, so an earlier case's link to /dev/zero can be
  // replaced.
  fs::remove_all(path);
}

}  // namespace

const std::vector<HostileFile>& hostileFiles() {
  static const std::vector<HostileFile> all = {
      {"a folder",
       [](const fs::path& path) {
         clear(path);
         fs::create_directories(path);
       },
       "mkdir \"$1\""},
      {"a named pipe",
       [](const fs::path& path) {
         clear(path);
         if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
       },
       "mkfifo \"$1\""},
      {"a link to /dev/zero",
       [](const fs::path& path) {
         clear(path);
         fs::create_symlink("/dev/zero", path);
       },
       "ln -s /dev/zero \"$1\""},
      {"a 1 GiB sparse file",
       [](const fs::path& path) {
         clear(path);
         fs::path made = path;
         // resize_file needs an existing file, so an empty one is made first. Growing it to 2^30
         // bytes writes no data.
         if (FILE* file = std::fopen(made.c_str(), "w")) std::fclose(file);
         fs::resize_file(made, std::uintmax_t{1} << 30);
       },
       "truncate -s 1G \"$1\""},
  };
  return all;
}

}  // namespace vesk::test
