// Feeds a server answer to every wire record's decoder and to the reader of a
// refusal's message. A decoder may only fail with DecodingError; anything else
// (another exception, a crash) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/errors.hpp"
#include "foundation/json_fields.hpp"
#include "foundation/server_api.hpp"
#include "foundation/wire_records.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

template <class Record, class Check>
void decode(const nlohmann::json& json, Check check) {
  try {
    check(Record::decode(json));
  } catch (const vesk::DecodingError&) {
  }
}

void decodeAll(const nlohmann::json& json) {
  decode<vesk::PairStart>(json, [&](const vesk::PairStart& r) { require(json.at("pair") == r.pair); });
  decode<vesk::Paired>(json, [&](const vesk::Paired& r) { require(json.at("token") == r.token); });
  decode<vesk::DeviceStart>(json, [&](const vesk::DeviceStart& r) {
    if (r.expires_in) require(json.at("expires_in") == static_cast<double>(*r.expires_in));
  });
  decode<vesk::DevicePoll>(json, [&](const vesk::DevicePoll& r) { require(json.at("state") == r.state); });
  decode<vesk::SessionCookieSpec>(json,
                                  [&](const vesk::SessionCookieSpec& r) { require(json.at("value") == r.value); });
  decode<vesk::Traded>(json, [&](const vesk::Traded& r) { require(json.at("cookie").at("name") == r.cookie.name); });
  decode<vesk::MacAppInfo>(json, [&](const vesk::MacAppInfo& r) { require(json.at("available") == r.available); });
  decode<vesk::SelfStatus>(json, [&](const vesk::SelfStatus& r) { require(json.at("connected") == r.connected); });
  decode<vesk::Ok>(json, [&](const vesk::Ok& r) { require(json.at("status") == r.status); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)vesk::ServerAPI::refusalMessage(bytes);
  nlohmann::json json;
  try {
    json = vesk::json::parseObject(bytes);
  } catch (const vesk::DecodingError&) {
    return 0;
  }
  decodeAll(json);
  // The same object as the cookie of a trade.
  decodeAll(nlohmann::json{{"cookie", json}, {"expires", 1}});
  return 0;
}
