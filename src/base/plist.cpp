/*
 * Converts between property-list bytes and PlistValue trees, with a libplist node tree as the step
 * between. Reading parses the bytes into nodes, which fromNode copies recursively into values that
 * own their data; writing builds nodes with toNode and has libplist print them as XML. The node
 * tree lives only for the duration of one call, owned through its root by a PlistNode.
 */
#include "base/plist.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "base/errors.hpp"
#include "base/regular_file.hpp"

namespace vesk {
namespace {

struct PlistFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

// Declared ahead because the two overloads call each other: a dictionary holds values, and a value
// may be a dictionary.
plist_t toNode(const PlistValue& value);

plist_t toNode(const PlistDict& dict) {
  plist_t node = plist_new_dict();
  // The dictionary node takes ownership of each child, so freeing the root later frees them all.
  for (const auto& [key, member] : dict) plist_dict_set_item(node, key.c_str(), toNode(member));
  return node;
}

plist_t toNode(const PlistValue& value) {
  if (auto* b = value.boolean()) return plist_new_bool(*b ? 1 : 0);
  if (auto* i = value.integer()) return plist_new_uint(static_cast<std::uint64_t>(*i));
  if (auto* d = std::get_if<double>(&value.value)) return plist_new_real(*d);
  if (auto* s = value.string()) return plist_new_string(s->c_str());
  if (auto* a = value.array()) {
    plist_t node = plist_new_array();
    for (const auto& item : *a) plist_array_append_item(node, toNode(item));
    return node;
  }
  // The five other alternatives are ruled out above, so dict() is not null here.
  return toNode(*value.dict());
}

std::optional<PlistValue> fromNode(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return PlistValue(b != 0);
    }
    case PLIST_UINT: {
      std::uint64_t i = 0;
      plist_get_uint_val(node, &i);
      // The same 64 bits read as signed: 18446744073709551615 becomes -1, reversing the cast in
      // toNode.
      return PlistValue(static_cast<std::int64_t>(i));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return PlistValue(d);
    }
    case PLIST_STRING: {
      std::uint64_t length = 0;
      const char* s = plist_get_string_ptr(node, &length);
      return PlistValue(std::string(s ? s : "", s ? length : 0));
    }
    case PLIST_ARRAY: {
      PlistValue::Array array;
      for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        // An item of an unsupported kind is dropped and later ones move up: [1, date, 2] reads as
        // [1, 2].
        if (auto item = fromNode(plist_array_get_item(node, i))) array.push_back(std::move(*item));
      }
      return PlistValue(std::move(array));
    }
    case PLIST_DICT: {
      PlistDict dict;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t member = nullptr;
        plist_dict_next_item(node, it, &key, &member);
        // A null member marks the end of the iteration. The key is a copy made by libplist, so
        // each path frees it.
        if (!member) {
          std::free(key);
          break;
        }
        if (auto converted = fromNode(member); key && converted) dict.emplace(key, std::move(*converted));
        std::free(key);
      }
      std::free(it);
      // Made in place: GCC 12 reads a moved temporary's other alternatives as uninitialized.
      return std::optional<PlistValue>(std::in_place, std::move(dict));
    }
    default: return std::nullopt;
  }
}

PlistNode parseNode(const std::string& bytes) {
  // libplist takes a 32-bit length, so longer input is refused before the cast below could cut it
  // short.
  if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  plist_t node = nullptr;
  // On failure the node stays null, which parsePlist reports as nothing.
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
  return PlistNode(node);
}

}  // namespace

std::optional<PlistValue> parsePlist(const std::string& bytes) {
  PlistNode node = parseNode(bytes);
  if (!node) return std::nullopt;
  return fromNode(node.get());
}

std::optional<PlistValue> readPlist(const std::filesystem::path& path) {
  // The default limit applies, so a file over 1 MiB (1 << 20 bytes) gives nothing.
  auto bytes = readRegularFile(path);
  if (!bytes) return std::nullopt;
  return parsePlist(*bytes);
}

std::string plistXML(const PlistDict& dict) {
  // Owned from the start, so the throw below still frees the tree.
  PlistNode node(toNode(dict));
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node.get(), &xml, &length);
  if (!xml) throw Error("couldn't write the property list");
  std::string text(xml, length);
  plist_to_xml_free(xml);
  return text;
}

}  // namespace vesk
