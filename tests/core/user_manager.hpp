#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/subprocess.hpp"
#include "core/throwaway_user.hpp"

namespace vesk::test {

// A real systemd user manager for a throwaway user, as a login gives one: it runs in
// a mount namespace of its own (where /run/systemd says the system runs systemd) and
// in a cgroup handed to the user, with a session bus and an unlocked keyring that the
// services it starts share with the commands run here. Needs root. Ended, with all
// it started, when the value goes away.
class UserManager {
 public:
  explicit UserManager(const ThrowawayUser& user);
  ~UserManager();
  UserManager(const UserManager&) = delete;
  UserManager& operator=(const UserManager&) = delete;

  // Starts the manager with `extra` in its environment: nothing when it runs, else
  // why it could not start here, on one line.
  std::optional<std::string> start(const std::map<std::string, std::string>& extra = {});

  // Runs a program (absolute path first) as the user in the manager's session: its
  // namespace, runtime folder and bus. `env` adds to or replaces the session's variables.
  ProgramRun run(const std::vector<std::string>& command, const ThrowawayUser::Respond& respond = {},
                 const std::map<std::string, std::string>& env = {}) const;
  ProgramRun shell(const std::string& script, const std::map<std::string, std::string>& env = {}) const;
  ProgramRun vesk(const std::vector<std::string>& args, const ThrowawayUser::Respond& respond = {},
                  const std::map<std::string, std::string>& env = {}) const;
  // systemctl --user with these arguments; its standard output.
  std::string systemctl(const std::vector<std::string>& args) const;

 private:
  std::map<std::string, std::string> sessionEnvironment() const;
  void end();

  const ThrowawayUser& user_;
  std::filesystem::path runtime_;
  std::filesystem::path log_;
  std::vector<std::filesystem::path> cgroups_;
  std::optional<Subprocess> manager_;
};

// Whether the process is there and not yet a zombie.
bool processAlive(pid_t pid);

}  // namespace vesk::test
