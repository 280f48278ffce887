#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vesk {

// The main bundle, as far as Linux has one: the running executable, and the .app
// folder around it when it lies at X.app/Contents/MacOS/<name>.

// The running executable (/proc/self/exe), absolute, links resolved.
std::filesystem::path executablePath();

// X.app when the executable lies in X.app/Contents/MacOS; nothing otherwise.
std::optional<std::filesystem::path> bundlePath();
// The same rule for any executable path.
std::optional<std::filesystem::path> bundlePathFor(const std::filesystem::path& executable);

// X.app/Contents/Resources inside a bundle, else the executable's folder.
std::filesystem::path resourcesPath();

// A string value of the bundle's Contents/Info.plist (XML or binary); nothing
// without a bundle, without the file, or when the key holds no string.
std::optional<std::string> infoValue(const std::string& key);
// The same for the Info.plist of any bundle folder.
std::optional<std::string> infoValueIn(const std::filesystem::path& bundle, const std::string& key);

}  // namespace vesk
