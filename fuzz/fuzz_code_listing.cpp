// The check of the worker code's tar listing on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/code_listing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto refusal = vesk::Installer::codeRefusal(text);
  // Every refusal is one of the install's own sentences.
  if (refusal && !refusal->starts_with("the worker's code ")) std::abort();
  return 0;
}
