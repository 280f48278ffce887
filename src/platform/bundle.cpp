/*
 * Locates the running program and, when it sits in an application bundle, that bundle's resources
 * and Info.plist values. Everything starts from the executable's path. Failures come back as empty
 * paths or nothing, not as plist errors.
 */
#include "platform/bundle.hpp"

#include <cstdlib>
#include <memory>
#include <plist/plist.h>

#include "platform/atomic_file.hpp"

namespace vesk {

std::filesystem::path executablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return path;
}

// Works on the path's text alone, without touching the disk. "/x/Foo.app/Contents/MacOS/Foo" gives
// "/x/Foo.app"; "/usr/bin/foo" gives nothing, and so does the empty path of a failed lookup.
std::optional<std::filesystem::path> bundlePathFor(const std::filesystem::path& executable) {
  auto macOS = executable.parent_path();
  auto contents = macOS.parent_path();
  auto bundle = contents.parent_path();
  if (macOS.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
  if (bundle.extension() != ".app" || bundle.filename() == ".app") return std::nullopt;
  return bundle;
}

std::optional<std::filesystem::path> bundlePath() { return bundlePathFor(executablePath()); }

std::filesystem::path resourcesPath() {
  auto executable = executablePath();
  if (auto bundle = bundlePathFor(executable)) return *bundle / "Contents" / "Resources";
  // Outside a bundle the executable's own folder serves: "/opt/foo/bin/foo" gives "/opt/foo/bin".
  return executable.parent_path();
}

std::optional<std::string> infoValueIn(const std::filesystem::path& bundle, const std::string& key) {
  auto bytes = readFile(bundle / "Contents" / "Info.plist");
  // The parser takes a 32-bit length, so a larger file is refused before the cast could cut its
  // size.
  if (!bytes || bytes->empty() || bytes->size() > UINT32_MAX) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &root);
  if (!root) return std::nullopt;
  // Frees the whole tree on each return below. `node` belongs to that tree and must not be freed
  // by itself.
  std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
  if (plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  plist_t node = plist_dict_get_item(root, key.c_str());
  // Only string values are answered; a number or boolean under the key gives nothing.
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(node, &value);
  if (!value) return std::nullopt;
  std::string text(value);
  // plist_get_string_val hands out an allocated copy that the caller must free.
  std::free(value);
  return text;
}

std::optional<std::string> infoValue(const std::string& key) {
  auto bundle = bundlePath();
  if (!bundle) return std::nullopt;
  return infoValueIn(*bundle, key);
}

}  // namespace vesk
