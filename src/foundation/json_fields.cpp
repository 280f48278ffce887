#include "foundation/json_fields.hpp"

#include <cmath>

#include "base/errors.hpp"

namespace vesk::json {
namespace {

// Folds an explicit null into absence, so {"a": null} and {} read alike. The pointer leads into
// `object` and lasts no longer than that member.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] void missing(const char* key) { throw DecodingError(std::string("missing member \"") + key + "\""); }
[[noreturn]] void wrongType(const char* key) {
  throw DecodingError(std::string("member \"") + key + "\" has the wrong type");
}

std::int64_t asInt(const Json& value, const char* key) {
  // nlohmann counts unsigned numbers as integers too, so test them first.
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    // 9223372036854775808 is one past the largest signed value and is refused instead of wrapping
    // to a negative number.
    if (v > static_cast<std::uint64_t>(INT64_MAX)) wrongType(key);
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_float()) {
    double d = value.get<double>();
    // Accepts 3.0 as 3 and refuses 3.5. The lower bound, -2^63, fits and is included; 2^63 doesn't
    // fit and is excluded, since casting it would be undefined.
    if (std::isfinite(d) && std::floor(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) {
      return static_cast<std::int64_t>(d);
    }
  }
  wrongType(key);
}

}  // namespace

Json parseObject(std::string_view bytes) {
  // With exceptions turned off, a syntax error comes back as a discarded value, which is tested
  // before the object check.
  Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (value.is_discarded()) throw DecodingError("the data isn't valid JSON");
  if (!value.is_object()) throw DecodingError("the data isn't a JSON object");
  return value;
}

std::string requireString(const Json& object, const char* key) {
  auto v = optionalString(object, key);
  if (!v) missing(key);
  return *v;
}

std::optional<std::string> optionalString(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) wrongType(key);
  return v->get<std::string>();
}

bool requireBool(const Json& object, const char* key) {
  auto v = optionalBool(object, key);
  if (!v) missing(key);
  return *v;
}

std::optional<bool> optionalBool(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) wrongType(key);
  return v->get<bool>();
}

std::int64_t requireInt(const Json& object, const char* key) {
  auto v = optionalInt(object, key);
  if (!v) missing(key);
  return *v;
}

std::optional<std::int64_t> optionalInt(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) wrongType(key);
  return asInt(*v, key);
}

double requireNumber(const Json& object, const char* key) {
  auto v = optionalNumber(object, key);
  if (!v) missing(key);
  return *v;
}

// Whole numbers count too: 5 reads as 5.0.
std::optional<double> optionalNumber(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) wrongType(key);
  return v->get<double>();
}

// Returns a reference into `object`, not a copy, so the caller must keep `object` alive while
// using it.
const Json& requireObject(const Json& object, const char* key) {
  const Json* v = member(object, key);
  if (!v) missing(key);
  if (!v->is_object()) wrongType(key);
  return *v;
}

std::string pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

std::string compactEscapingSlash(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  // A "/" can only stand inside a string in JSON text, so escaping every one is safe.
  for (char c : text) {
    if (c == '/')
      out += "\\/";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace vesk::json
