/*
 * Wraps the base file helpers for records, making the parent folder before each atomic write.
 */
#include "foundation/record_file.hpp"

#include <system_error>

#include "base/atomic_file.hpp"
#include "base/errors.hpp"
#include "base/regular_file.hpp"

namespace vesk {
std::optional<std::string> readRecordFile(const std::filesystem::path& file) { return readRegularFile(file); }

void writeRecordFile(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code error;
  // A folder that already exists sets no error, so repeated writes pass.
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) throw SystemError(error.value(), "couldn't create " + file.parent_path().string());
  writeFileAtomically(file, bytes);
}

// Callers can't tell a failed removal from a missing file.
void removeRecordFile(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace vesk
