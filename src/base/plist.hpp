#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vesk {

// One property-list value: the kinds the launchd agents and the bundles' Info.plist
// use. Reading a file of another kind (data, date, uid) leaves those members out.
struct PlistValue {
  using Array = std::vector<PlistValue>;
  using Dict = std::map<std::string, PlistValue>;

  PlistValue(bool b) : value(b) {}
  PlistValue(int i) : value(std::int64_t{i}) {}
  PlistValue(std::int64_t i) : value(i) {}
  PlistValue(double d) : value(d) {}
  PlistValue(const char* s) : value(std::string(s)) {}
  PlistValue(std::string s) : value(std::move(s)) {}
  PlistValue(Array a) : value(std::move(a)) {}
  PlistValue(Dict d) : value(std::move(d)) {}

  const bool* boolean() const { return std::get_if<bool>(&value); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&value); }
  const std::string* string() const { return std::get_if<std::string>(&value); }
  const Array* array() const { return std::get_if<Array>(&value); }
  const Dict* dict() const { return std::get_if<Dict>(&value); }
  bool operator==(const PlistValue&) const = default;

  std::variant<bool, std::int64_t, double, std::string, Array, Dict> value;
};
using PlistDict = PlistValue::Dict;

// The property list of any format (XML or binary) in `bytes`, or nothing.
std::optional<PlistValue> parsePlist(const std::string& bytes);
// The property list in the plain file at `path` (see readRegularFile), or nothing when
// it cannot be read or parsed.
std::optional<PlistValue> readPlist(const std::filesystem::path& path);
// `dict` as an XML property list.
std::string plistXML(const PlistDict& dict);

}  // namespace vesk
