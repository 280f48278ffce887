#include "web/web_helpers.hpp"

#include <nlohmann/json.hpp>

#include "platform/url.hpp"

namespace vesk {

std::optional<std::string> originOf(const std::string& server) {
  auto url = Url::parse(server);
  if (!url || !url->scheme || !url->host) return server;
  std::string origin = *url->scheme + "://" + *url->hostForAddress();
  if (url->port) origin += ":" + std::to_string(*url->port);
  return origin;
}

namespace {

// The one-element array as the system's JSON writer gives it: every "/" escaped,
// characters outside ASCII kept as they are.
std::string arrayLiteral(const std::string& text) {
  std::string written;
  try {
    written = nlohmann::json::array({text}).dump();
  } catch (const nlohmann::json::exception&) {
    return "[\"\"]";
  }
  std::string escaped;
  escaped.reserve(written.size() + 8);
  for (char c : written) {
    if (c == '/') escaped += '\\';
    escaped += c;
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
