#include "foundation/wire_records.hpp"

#include "base/errors.hpp"
#include "foundation/json_fields.hpp"

namespace vesk {
namespace {

using namespace vesk::json;

// Returns the reference it was given, without a copy, so the caller's JSON must outlive the
// result. An array, a string or null throws here, before a member is looked up.
const Json& object(const Json& json) {
  if (!json.is_object()) throw DecodingError("the data isn't a JSON object");
  return json;
}

}  // namespace

PairStart PairStart::decode(const nlohmann::json& json) {
  const Json& o = object(json);
  return {requireString(o, "pair"), requireString(o, "secret"), requireString(o, "url"), optionalString(o, "callback"),
          optionalInt(o, "expires_in")};
}

Paired Paired::decode(const nlohmann::json& json) {
  const Json& o = object(json);
  return {requireString(o, "name"), requireString(o, "token"), requireString(o, "server"), optionalBool(o, "again")};
}

DeviceStart DeviceStart::decode(const nlohmann::json& json) {
  const Json& o = object(json);
  return {requireString(o, "pair"), requireString(o, "secret"), requireString(o, "code"), optionalInt(o, "expires_in"),
          optionalBool(o, "signin")};
}

DevicePoll DevicePoll::decode(const nlohmann::json& json) {
  const Json& o = object(json);
  return {requireString(o, "state"), optionalString(o, "token"), optionalString(o, "device_id"),
          optionalString(o, "name")};
}

SessionCookieSpec SessionCookieSpec::decode(const nlohmann::json& json) {
  const Json& o = object(json);
  return {requireString(o, "name"),     requireString(o, "value"),    optionalString(o, "path"),
          optionalBool(o, "secure"),    optionalBool(o, "http_only"), optionalString(o, "same_site"),
          optionalNumber(o, "max_age"), optionalNumber(o, "expires")};
}

Traded Traded::decode(const nlohmann::json& json) {
  const Json& o = object(json);
  // The nested cookie has its own decode, so a cookie without a "value" fails the whole answer.
  return {SessionCookieSpec::decode(requireObject(o, "cookie")), optionalNumber(o, "expires")};
}

MacAppInfo MacAppInfo::decode(const nlohmann::json& json) {
  const Json& o = object(json);
  return {requireBool(o, "available"), optionalString(o, "name"),   optionalString(o, "version"),
          optionalInt(o, "size"),      optionalString(o, "sha256"), optionalString(o, "build"),
          optionalString(o, "source"), optionalString(o, "url"),    optionalString(o, "min_macos")};
}

SelfStatus SelfStatus::decode(const nlohmann::json& json) {
  const Json& o = object(json);
  return {requireString(o, "name"), optionalString(o, "display_name"), requireBool(o, "connected"),
          optionalString(o, "owner"), optionalString(o, "owner_name")};
}

Ok Ok::decode(const nlohmann::json& json) { return {requireString(object(json), "status")}; }

}  // namespace vesk
