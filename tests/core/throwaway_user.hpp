#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vesk::test {

struct ProgramRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs a program (absolute path first) and collects its standard output and
// standard error apart; `input` goes to standard input, which then ends. With
// `respond`, standard input is answered only after the first line of output.
ProgramRun runProgram(const std::vector<std::string>& command, const std::string& input = "",
                      const std::function<std::string(const std::string&)>& respond = {});

// An unprivileged user made for one test, with its own home folder, removed with
// everything it left behind when the value goes away. The built Vesk finds its
// files through the password database, never through HOME, so running it as this
// user is how an end-to-end test gets a home of its own. Needs root; available()
// says whether the test can run here.
class ThrowawayUser {
 public:
  using Run = ProgramRun;

  static bool available();

  ThrowawayUser();
  ~ThrowawayUser();
  ThrowawayUser(const ThrowawayUser&) = delete;
  ThrowawayUser& operator=(const ThrowawayUser&) = delete;

  const std::string& name() const { return name_; }
  const std::filesystem::path& home() const { return home_; }
  uid_t uid() const { return uid_; }

  // Runs the built Vesk with `args` as this user in a D-Bus session of its own
  // with an unlocked keyring (kept in the home folder from run to run), `input` on
  // standard input. The keyring's and the bus's own chatter stays out of `err`.
  Run vesk(const std::vector<std::string>& args, const std::string& input = "") const;

  // The same, answering standard input only once the first line of standard output
  // has arrived: `respond` gets that line and gives what to type. Standard input
  // ends after it.
  using Respond = std::function<std::string(const std::string& firstLine)>;
  Run vesk(const std::vector<std::string>& args, const Respond& respond) const;

  // Runs a shell script as this user in such a session, with the same keyring.
  Run shell(const std::string& script) const;

  // The Keychain items of that service and account as the Secret Service reports
  // them: how many there are, and the first one's label and attributes in the bus's
  // own text form. The secret itself is not read here.
  struct KeychainItem {
    int count = 0;
    std::string label;
    std::string attributes;
  };
  KeychainItem keychainItem(const std::string& service, const std::string& account) const;
  // Deletes those items, as another program might.
  void removeKeychainItems(const std::string& service, const std::string& account) const;

  // Makes `path` (under the home folder) and its folders belong to this user.
  void own(const std::filesystem::path& path) const;

 private:
  Run runScript(const std::vector<std::string>& command, const std::string& input, const Respond& respond = {}) const;
  void endLeftoverProcesses() const;

  std::filesystem::path root_;
  std::filesystem::path home_;
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace vesk::test
