#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <string>

namespace vesk::test {

// `node` written as a binary property list, and freed: the product only writes XML,
// so the suites build their binary fixtures with the library itself (and link it).
inline std::string binaryPlist(plist_t node) {
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node, &bytes, &length);
  std::string out(bytes, length);
  plist_to_bin_free(bytes);
  plist_free(node);
  return out;
}

}  // namespace vesk::test
