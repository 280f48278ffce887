#include "web/web_helpers.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk {
namespace {

// U+2028 and U+2029 in UTF-8.
constexpr std::string_view LINE_SEPARATOR = "\xE2\x80\xA8";
constexpr std::string_view PARAGRAPH_SEPARATOR = "\xE2\x80\xA9";

// The one-element array as the system's JSON writer gives it: every "/" escaped,
// characters outside ASCII kept as they are, but for the two line separators
// that JSON allows in a string and older script engines do not.
std::string arrayLiteral(const std::string& text) {
  std::string written;
  try {
    written = nlohmann::json::array({text}).dump();
  } catch (const nlohmann::json::exception&) {
    return "[\"\"]";
  }
  std::string escaped;
  escaped.reserve(written.size() + 8);
  for (std::size_t i = 0; i < written.size(); ++i) {
    std::string_view rest = std::string_view(written).substr(i);
    if (rest.starts_with(LINE_SEPARATOR) || rest.starts_with(PARAGRAPH_SEPARATOR)) {
      escaped += rest.starts_with(LINE_SEPARATOR) ? "\\u2028" : "\\u2029";
      i += LINE_SEPARATOR.size() - 1;
      continue;
    }
    if (written[i] == '/') escaped += '\\';
    escaped += written[i];
  }
  return escaped;
}

}  // namespace

std::string jsString(const std::string& text) {
  std::string array = arrayLiteral(text);
  if (array.size() < 2) return "\"\"";
  return array.substr(1, array.size() - 2);
}

}  // namespace vesk
