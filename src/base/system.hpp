#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/scoped_override.hpp"

namespace vesk {

struct OSVersion {
  int major = 0, minor = 0, patch = 0;
  bool operator==(const OSVersion&) const = default;
};

// The macOS version this build reports: Linux has none, so a value fixed at build
// time (VESK_MACOS_VERSION, "14.0.0" by default) stands in for it everywhere.
OSVersion operatingSystemVersion();
// "14.0.0" into {14, 0, 0}; missing or non-numeric pieces count as 0.
OSVersion parseOSVersion(const std::string& text);

// The home folder the password database names for the real user id; empty when
// there is no entry or it has no home.
std::filesystem::path passwordDatabaseHome();

// The home folder of the current user as the file manager sees it: HOME when it
// holds an absolute path (as every Linux desktop library does), else the password
// database's. Holds the application log and the update cache.
std::filesystem::path fileManagerHome();

// The person's downloads folder as the desktop names it (the XDG user folders);
// nothing when it names none.
std::optional<std::filesystem::path> userDownloadsFolder();

// The stand-in for the hardware's platform UUID: the first line of the machine id
// file, trimmed; nothing when it is missing or empty.
std::optional<std::string> platformUUID(const std::filesystem::path& file = "/etc/machine-id");

// The computer's name as the host reports it; nothing when it has none.
std::optional<std::string> computerName();

// The host name the process information reports (gethostname), possibly empty.
std::string processHostName();

namespace testing_only {
// Points fileManagerHome() at `home` (a scratch folder) while it exists.
class ScopedFileManagerHome {
 public:
  explicit ScopedFileManagerHome(std::filesystem::path home);

 private:
  ScopedOverride<std::optional<std::filesystem::path>> override_;
};
}  // namespace testing_only

}  // namespace vesk
