#pragma once

#include <filesystem>
#include <optional>

namespace vesk {

// Every file location under the person's home folder. Building one touches
// nothing on disk.
struct Paths {
  // Without a home folder: the password database's home for the real user id,
  // else the file manager's. HOME is never read, so a process started by launchd
  // or with a changed HOME finds the same folders as the person's own app.
  explicit Paths(std::optional<std::filesystem::path> home = std::nullopt);

  std::filesystem::path home;

  std::filesystem::path dest() const;          // the worker's code folder
  std::filesystem::path workerScript() const;  // the script the runner starts
  std::filesystem::path nameFile() const;      // this Mac's server name, one line
  std::filesystem::path appSupport() const;    // the app's own folder
  std::filesystem::path stateFile() const;     // the pairing state
  std::filesystem::path log() const;           // the worker's log
  std::filesystem::path agents() const;        // the person's launchd agents
  std::filesystem::path workerPlist() const;   // the worker agent
  std::filesystem::path appPlist() const;      // the login agent

  bool operator==(const Paths&) const = default;
};

}  // namespace vesk
