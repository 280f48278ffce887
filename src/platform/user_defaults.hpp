#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace vesk {

class UserDefaults;

namespace testing_only {
// Empties the store, as a new process finds it.
void reset(UserDefaults& defaults);
}  // namespace testing_only

// The standard user defaults with the person's global settings behind them.
// Linux keeps no such settings, so the store starts empty and lives for the
// process; tests set the values a Mac would have. Callable from any thread:
// the web views read it on the main queue while tests and background work may
// write it.
class UserDefaults {
 public:
  static UserDefaults& standard();

  // The text under the key; none when absent or not a text.
  std::optional<std::string> string(const std::string& key) const;
  // The Boolean under the key; false when absent or not a Boolean.
  bool boolean(const std::string& key) const;

  void set(const std::string& key, std::string value);
  void set(const std::string& key, bool value);
  void remove(const std::string& key);

 private:
  friend void testing_only::reset(UserDefaults& defaults);
  mutable std::mutex lock_;
  std::map<std::string, std::variant<std::string, bool>> values_;
};

}  // namespace vesk
