#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace vesk {

enum class GunzipResult {
  done,
  notGzip,   // damaged, cut short, or not gzip at all
  tooLarge,  // would unpack to more than the limit
};

// Decompresses gzip `data` (one member or several in a row, trailing zero bytes
// ignored, as gzip does) into a new file at `to`, writing at most `limit` bytes.
// Unless the result is done, the file is removed again. Throws SystemError when the
// file cannot be written.
GunzipResult gunzipToFile(std::string_view data, const std::filesystem::path& to, std::uint64_t limit);

}  // namespace vesk
