// Feeds a relying party's /.well-known/webauthn document to the related-origins
// reader, directly and as one entry of an "origins" list; every origin it gives
// must be in normal form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "web/passkey_rules.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkOrigins(const std::vector<std::string>& origins) {
  require(origins.size() <= 64);
  for (const auto& origin : origins) {
    require(origin.starts_with("https://") || origin.starts_with("http://"));
    // Reading its own normal form back gives it unchanged.
    nlohmann::json document = {{"origins", {origin}}};
    std::string text = document.dump();
    auto again = vesk::PasskeyRules::relatedOrigins(vesk::Bytes(text.begin(), text.end()));
    require(again.size() == 1 && again[0] == origin);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::Bytes document(data, data + size);
  checkOrigins(vesk::PasskeyRules::relatedOrigins(document));

  std::string entry(reinterpret_cast<const char*>(data), size);
  nlohmann::json wrapped = {{"origins", {entry}}};
  std::string text = wrapped.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  checkOrigins(vesk::PasskeyRules::relatedOrigins(vesk::Bytes(text.begin(), text.end())));
  return 0;
}
