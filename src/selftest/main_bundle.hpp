#pragma once

#include <filesystem>
#include <optional>
#include <string>

// The running program's main bundle as the self-test looks at it.
namespace vesk::SelfTest {

// The .app folder around the executable, or the executable's own folder when it
// runs outside one.
std::filesystem::path mainBundleURL();

// The bundle's resource folder; nothing outside a bundle.
std::optional<std::filesystem::path> mainResourceURL();

// The text of the resource `name`.`extension`; empty when there is none or it
// cannot be read.
std::string resourceText(const std::string& name, const std::string& extension);

// Whether `path` is a file (links followed) this process may run.
bool isExecutableFile(const std::filesystem::path& path);

}  // namespace vesk::SelfTest
