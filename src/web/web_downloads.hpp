#pragma once

#include <filesystem>
#include <string>

namespace vesk {

// The name a download is saved under: the last component of the suggested
// name, "download" when that is empty or names no file ("." or "..").
std::string downloadName(const std::string& suggestedFilename);

// The first free path for the name in the folder: the name itself, else the
// base, a space and a number from 2, then the extension ("report 2.pdf").
std::filesystem::path freeDownloadPath(const std::filesystem::path& folder, const std::string& name);

}  // namespace vesk
