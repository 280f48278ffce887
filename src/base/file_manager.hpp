#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vesk {

// The file: URI of `path`, its bytes escaped.
std::string fileURI(const std::filesystem::path& path);

// Asks the desktop's file manager over the session bus to show `files` selected;
// false when there is no bus or no file manager answers within two seconds.
bool fileManagerShowItems(const std::vector<std::filesystem::path>& files);

}  // namespace vesk
