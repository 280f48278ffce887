#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vesk {

// The application's own log, ~/Library/Logs/Vesk.log under the file manager's
// home folder: one time-stamped line per message, only ever appended.
namespace Log {

// Where the lines go; computed once, on first use.
std::filesystem::path url();

// Appends "yyyy-MM-dd HH:mm:ss message\n" (local time), creating the file and its
// Logs folder when missing. Never throws; a failure changes nothing.
void write(const std::string& message);

}  // namespace Log

namespace testing_only {
// Sends Log lines to `file` instead (nothing: back to the real location), so tests
// never write into the person's home.
void setLogURL(std::optional<std::filesystem::path> file);
}  // namespace testing_only

}  // namespace vesk
