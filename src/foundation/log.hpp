#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/scoped_override.hpp"

namespace vesk {

// The application's own log, ~/Library/Logs/Vesk.log under the file manager's
// home folder: one time-stamped line per message, only ever appended.
namespace Log {

// Where the lines go; computed once, on first use.
std::filesystem::path url();

// Appends "yyyy-MM-dd HH:mm:ss message\n" (local time), creating the file and its
// Logs folder when missing. Only a plain file takes the line: a link is not
// followed, and a pipe, a device or a folder in its place drops it without
// blocking. Never throws; a failure changes nothing.
void write(const std::string& message);

}  // namespace Log

namespace testing_only {
// Sends Log lines to `file` while it exists, so tests never write into the
// person's home.
class ScopedLogFile {
 public:
  explicit ScopedLogFile(std::filesystem::path file);

 private:
  ScopedOverride<std::optional<std::filesystem::path>> override_;
};
}  // namespace testing_only

}  // namespace vesk
