#include "foundation/log.hpp"

#include <ctime>
#include <mutex>

#include "base/atomic_file.hpp"
#include "base/system.hpp"

namespace vesk {
namespace {

std::mutex overrideLock;
std::optional<std::filesystem::path> overriddenURL;

std::string timestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!::localtime_r(&now, &local)) return "";
  char text[32];
  std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

}  // namespace

std::filesystem::path Log::url() {
  {
    std::lock_guard lock(overrideLock);
    if (overriddenURL) return *overriddenURL;
  }
  static const std::filesystem::path location = fileManagerHome() / "Library" / "Logs" / "Vesk.log";
  return location;
}

void Log::write(const std::string& message) {
  try {
    std::filesystem::path file = url();
    std::error_code ignored;
    // The folder is made when missing, so the first line on a fresh account is kept.
    std::filesystem::create_directories(file.parent_path(), ignored);
    appendToFile(file, timestamp() + " " + message + "\n");
  } catch (...) {
    // Logging never changes the operation that logs.
  }
}

namespace testing_only {

ScopedLogFile::ScopedLogFile(std::filesystem::path file) : override_(overriddenURL, std::move(file), overrideLock) {}

}  // namespace testing_only

}  // namespace vesk
