/*
 * Turns a key and its arguments into the text to show: one lookup in a table shared by the whole
 * process, then one pass from left to right over the result. Lookup, replacement and the scoped
 * override reach that table through the same accessor, so a new table counts from the next lookup
 * on, while strings already resolved keep their wording.
 */
#include "platform/ui/localized.hpp"

#include <cctype>

namespace vesk::ui {
namespace {

// Built on the first call, so it is ready even for code that runs during static initialisation.
std::map<std::string, std::string>& currentTable() {
  static std::map<std::string, std::string> table;
  return table;
}

}  // namespace

std::string LocalizedString::resolved() const { return fillPlaceholders(Localization::lookup(key), arguments); }

const std::map<std::string, std::string>& Localization::table() { return currentTable(); }

void Localization::setTable(std::map<std::string, std::string> table) { currentTable() = std::move(table); }

std::string Localization::lookup(const std::string& key) {
  auto found = currentTable().find(key);
  return found == currentTable().end() ? key : found->second;
}

namespace testing_only {

ScopedLocalization::ScopedLocalization(std::map<std::string, std::string> table)
    : override_(currentTable(), std::move(table)) {}

}  // namespace testing_only

std::string fillPlaceholders(const std::string& format, const std::vector<std::string>& arguments) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    if (format[i + 1] == '@') {
      if (next < arguments.size()) out += arguments[next];
      // Counts a missing argument too. Positions leave this counter alone: "%2$@ %@" with a and b
      // gives "b a".
      ++next;
      ++i;
      continue;
    }
    // "%N$@": the Nth argument.
    std::size_t j = i + 1;
    std::size_t position = 0;
    while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) {
      position = position * 10 + static_cast<std::size_t>(format[j] - '0');
      ++j;
    }
    if (j > i + 1 && j + 1 < format.size() && format[j] == '$' && format[j + 1] == '@' && position >= 1) {
      if (position <= arguments.size()) out += arguments[position - 1];
      // Stops on the '@'; the loop's own step moves past it.
      i = j + 1;
      continue;
    }
    // Only the '%' is copied here; digits after it follow as ordinary characters.
    out += c;
  }
  return out;
}

}  // namespace vesk::ui
