/*
 * Locates the running program's files through bundlePath and reads its resources; outside a bundle
 * resourceText finds no folder and gives an empty text.
 */
#include "selftest/main_bundle.hpp"

#include <unistd.h>

#include "base/atomic_file.hpp"
#include "base/bundle.hpp"
#include "base/utf8.hpp"

namespace vesk::SelfTest {
namespace fs = std::filesystem;

fs::path mainBundleURL() {
  if (auto bundle = bundlePath()) return *bundle;
  return executablePath().parent_path();
}

std::optional<fs::path> mainResourceURL() {
  if (!bundlePath()) return std::nullopt;
  return resourcesPath();
}

std::string resourceText(const std::string& name, const std::string& extension) {
  auto resources = mainResourceURL();
  if (!resources) return "";
  auto bytes = readFile(*resources / (name + "." + extension));
  // A resource that is not UTF-8 counts as unreadable.
  if (!bytes || !isValidUTF8(*bytes)) return "";
  return *bytes;
}

bool isExecutableFile(const fs::path& path) {
  std::error_code ec;
  // The file test comes first because access also grants X_OK on a folder that may be searched.
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace vesk::SelfTest
