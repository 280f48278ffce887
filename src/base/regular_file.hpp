#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vesk {

// The most a file of ours under the home may hold: every record, one-line file and
// property list there is a few hundred bytes, so anything bigger is not ours.
inline constexpr std::size_t HOME_FILE_LIMIT = std::size_t{1} << 20;

// The whole content of the plain file at `path`, or nothing. Anything else in its
// place reads as no file: a link (never followed), a named pipe, a device, a folder,
// or a file of more than `limit` bytes. The open never blocks, so a pipe left
// where a file belongs cannot hang the caller, and at most `limit` bytes are read.
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit = HOME_FILE_LIMIT);

}  // namespace vesk
