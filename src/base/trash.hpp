#pragma once

#include <filesystem>

namespace vesk {

// Moves the file or folder at `path` to the person's Trash (the desktop's trash
// folder of its volume). Throws Error with the system's reason when it cannot.
void trashItem(const std::filesystem::path& path);

}  // namespace vesk
