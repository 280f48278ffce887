#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/scoped_override.hpp"

namespace vesk::ui {

// A fixed text of the views, looked up by its English wording. Values inside
// it stand as placeholders in the key ("%@", or "%1$@" to pick by position) and
// are filled in after the lookup, verbatim: a value is never read as a format.
struct LocalizedString {
  std::string key;
  std::vector<std::string> arguments;

  LocalizedString(const char* key) : key(key) {}
  LocalizedString(std::string key) : key(std::move(key)) {}
  LocalizedString(std::string key, std::vector<std::string> arguments)
      : key(std::move(key)), arguments(std::move(arguments)) {}

  // The text to show: the table's entry for the key, else the key itself, with
  // the arguments filled in.
  std::string resolved() const;
};

// The application's one localisation table. None ships yet, so every key shows
// as written.
class Localization {
 public:
  static const std::map<std::string, std::string>& table();
  static void setTable(std::map<std::string, std::string> table);
  static std::string lookup(const std::string& key);
};

namespace testing_only {
// Puts a table in place for its scope.
class ScopedLocalization {
 public:
  explicit ScopedLocalization(std::map<std::string, std::string> table);

 private:
  ScopedOverride<std::map<std::string, std::string>> override_;
};
}  // namespace testing_only

// Fills "%@", "%1$@"... and "%%" of `format` with `arguments`; anything else is
// left as it stands. The arguments are inserted as they are.
std::string fillPlaceholders(const std::string& format, const std::vector<std::string>& arguments);

}  // namespace vesk::ui
