#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vesk {

// Replaces `path` with `bytes` in one step: the bytes go to a temporary file in the
// same folder, which is flushed to disk and then renamed over `path`. A reader sees
// the old content or the new, never a part. The folder must exist. On failure the
// old file is left as it was and SystemError is thrown.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

// Appends `bytes` with O_APPEND|O_CREAT; false when the file cannot be opened or written.
bool appendToFile(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

}  // namespace vesk
