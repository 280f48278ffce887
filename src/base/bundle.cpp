/*
 * Finds the running program's app bundle from its path alone and reads strings from a bundle's
 * Info.plist. The lookups that take no path start at executablePath() and hand its result to
 * bundlePathFor(), which compares names without touching the disk. Nothing is cached, so each call
 * asks the system again.
 */
#include "base/bundle.hpp"

#include "base/atomic_file.hpp"
#include "base/plist.hpp"

namespace vesk {

std::filesystem::path executablePath() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // An empty path has no MacOS parent, so bundlePathFor() answers nothing for it and
  // resourcesPath() comes out empty too.
  if (error) return {};
  return path;
}

// For /opt/X.app/Contents/MacOS/run the three steps up give MacOS, Contents and X.app, and
// /opt/X.app is returned.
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
  return executable.parent_path();
}

std::optional<std::string> infoValueIn(const std::filesystem::path& bundle, const std::string& key) {
  auto bytes = readFile(bundle / "Contents" / "Info.plist");
  if (!bytes) return std::nullopt;
  std::optional<PlistValue> info = parsePlist(*bytes);
  const PlistDict* dict = info ? info->dict() : nullptr;
  if (!dict) return std::nullopt;
  auto member = dict->find(key);
  if (member == dict->end() || !member->second.string()) return std::nullopt;
  return *member->second.string();
}

std::optional<std::string> infoValue(const std::string& key) {
  auto bundle = bundlePath();
  if (!bundle) return std::nullopt;
  return infoValueIn(*bundle, key);
}

}  // namespace vesk
