// The server-address rule and the pairing-callback parser on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/normalize_server.hpp"
#include "foundation/parse_callback.hpp"
#include "foundation/safe_url.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto server = vesk::normalizeServer(text)) {
    // A server is a fixed point of the rule and a plain origin.
    check(vesk::normalizeServer(*server) == server);
    check(server->rfind("https://", 0) == 0 || server->rfind("http://", 0) == 0);
    check(server->find_first_of("/?#@", server->find("://") + 3) == std::string::npos);
  }

  if (auto callback = vesk::parseCallback(text)) {
    check(!callback->pair.empty() && !callback->grant.empty());
  }
  if (auto url = vesk::parseOutsideUrl(text)) (void)vesk::parseCallback(*url);
  return 0;
}
