#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vesk::json {

using Json = nlohmann::json;

// Strict readers of one member of a JSON object, shared by every decoder of server
// answers and stored files. A required member that is missing, null or of another
// type throws DecodingError; an optional one that is missing or null is absent, and
// present it must have its type.
Json parseObject(std::string_view bytes);  // throws DecodingError unless an object
std::string requireString(const Json& object, const char* key);
std::optional<std::string> optionalString(const Json& object, const char* key);
bool requireBool(const Json& object, const char* key);
std::optional<bool> optionalBool(const Json& object, const char* key);
// A number with an integral value that fits a signed 64-bit integer.
std::int64_t requireInt(const Json& object, const char* key);
std::optional<std::int64_t> optionalInt(const Json& object, const char* key);
double requireNumber(const Json& object, const char* key);
std::optional<double> optionalNumber(const Json& object, const char* key);
const Json& requireObject(const Json& object, const char* key);

// Pretty-printed with sorted keys: the layout of the files the system keeps.
std::string pretty(const Json& value);
// One compact line with sorted keys and every "/" written as "\/", the command
// line's output format.
std::string compactEscapingSlash(const Json& value);

}  // namespace vesk::json
