#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

// How the records kept on disk are read and written: read leniently (any failure,
// and anything but a plain file within the bound of readRegularFile, reads as no
// file), written strictly (the folder made with its parents, the file
// replaced in one step, failures thrown as SystemError).
std::optional<std::string> readRecordFile(const std::filesystem::path& file);
void writeRecordFile(const std::filesystem::path& file, std::string_view bytes);
void removeRecordFile(const std::filesystem::path& file);

}  // namespace vesk
