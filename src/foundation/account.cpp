/*
 * Turns a sign-in record into JSON and back, and keeps it in one file. load and save meet in file,
 * decode and encode, so a key changed in one direction must change in the other. The token is
 * looked up separately, by server.
 */
#include "foundation/account.hpp"

#include "base/errors.hpp"
#include "foundation/constants.hpp"
#include "foundation/json_fields.hpp"
#include "foundation/keychain.hpp"
#include "foundation/record_file.hpp"

namespace vesk {

std::filesystem::path Account::file(const Paths& paths) { return paths.appSupport() / "account.json"; }

std::optional<Account> Account::load(const Paths& paths) {
  auto bytes = readRecordFile(file(paths));
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

void Account::save(const Paths& paths) const { writeRecordFile(file(paths), encode()); }

void Account::remove(const Paths& paths) { removeRecordFile(file(paths)); }

std::optional<std::string> Account::token() const {
  try {
    // The entry depends on the server alone, not on deviceID.
    return Keychain::load(keychainAccount(server), DEVICE_SERVICE);
  } catch (const Keychain::Failure&) {
    return std::nullopt;
  }
}

std::string Account::encode() const {
  json::Json object = json::Json::object();
  object["server"] = server;
  object["deviceID"] = deviceID;
  if (name) object["name"] = *name;
  object["signedInAt"] = signedInAt;
  return json::pretty(object);
}

std::optional<Account> Account::decode(std::string_view bytes) {
  try {
    auto object = json::parseObject(bytes);
    // The values fill the fields by position, so their order must follow the declaration in the
    // struct.
    return Account{json::requireString(object, "server"), json::requireString(object, "deviceID"),
                   json::optionalString(object, "name"), json::requireNumber(object, "signedInAt")};
  } catch (const DecodingError&) {
    return std::nullopt;
  } catch (const json::Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace vesk
