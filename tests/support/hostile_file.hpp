#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vesk::test {

// Things that may lie where one of our files under the home belongs, each of which
// must read as no file: without waiting for a writer, without following a link,
// without reading more than a bound.
struct HostileFile {
  std::string name;
  // Puts it at the path, in place of whatever is there, making the folders above it.
  std::function<void(const std::filesystem::path&)> make;
  // The same as a shell command, for a run as another user ("$1" is the path).
  std::string shell;
};

// A folder, a named pipe, a link to /dev/zero and a 1 GiB sparse file.
const std::vector<HostileFile>& hostileFiles();

}  // namespace vesk::test
