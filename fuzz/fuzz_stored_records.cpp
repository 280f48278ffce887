// The pairing state and account records decoded from arbitrary file contents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/account.hpp"
#include "foundation/state.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Whatever decodes writes back to a file that decodes to the same record.
  if (auto state = vesk::State::decode(bytes)) {
    auto again = vesk::State::decode(state->encode());
    check(again.has_value());
    check(again->server == state->server && again->name == state->name && again->owner == state->owner);
  }
  if (auto account = vesk::Account::decode(bytes)) {
    auto again = vesk::Account::decode(account->encode());
    check(again.has_value());
    check(again->server == account->server && again->deviceID == account->deviceID && again->name == account->name);
  }
  return 0;
}
