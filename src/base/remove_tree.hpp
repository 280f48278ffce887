#pragma once

#include <filesystem>
#include <system_error>

namespace vesk {

// Gives `path` and every folder under it owner read, write and search permission,
// without following links. A folder that lacks them can be neither emptied nor moved
// to another folder. Best effort: what cannot be changed is left as it was.
void makeFoldersWritable(const std::filesystem::path& path);

// Removes `path` with everything under it, read-only folders included; a missing
// path is no failure. Gives the error of what could not be removed, else none.
std::error_code removeTree(const std::filesystem::path& path);

}  // namespace vesk
