#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace vesk {

// The name a download is saved under: the last component of the suggested
// name, with every control character (NUL among them) made "_", leading dots
// and trailing dots and blanks trimmed as browsers do, so no name hides itself
// or names a folder, then cut to fit (fitName); "download" when nothing is left.
std::string downloadName(const std::string& suggestedFilename);

// The longest name a download is saved under, in bytes: the file system's 255
// less room for the suffix the engine adds to the name while it writes the file
// (".wkdownload").
inline constexpr std::size_t MAX_DOWNLOAD_NAME_BYTES = 255 - 16;

// The name cut to `limit` bytes, keeping its extension (an extension too long
// to keep is cut with the rest) and never cutting a character's UTF-8 bytes.
std::string fitName(const std::string& name, std::size_t limit = MAX_DOWNLOAD_NAME_BYTES);

// The highest number tried after a taken name ("report 10000.pdf").
inline constexpr int MAX_DOWNLOAD_NUMBER = 10000;

// The first free path for the name in the folder: the name itself, else the
// base, a space and a number from 2, then the extension ("report 2.pdf"). A
// path is taken when anything is there (a dangling link too) or when it is in
// `reserved` (the files of running downloads). None when every number up to
// MAX_DOWNLOAD_NUMBER is taken.
std::optional<std::filesystem::path> freeDownloadPath(const std::filesystem::path& folder, const std::string& name,
                                                      const std::set<std::filesystem::path>& reserved = {});

}  // namespace vesk
