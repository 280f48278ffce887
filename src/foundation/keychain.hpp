#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/errors.hpp"
#include "foundation/constants.hpp"

namespace vesk {

// The one place that talks to the Keychain: generic passwords identified by a
// service and an account, one item per server.
namespace Keychain {

// A save or load the Keychain refused: its result code and what failed.
struct Failure : Error {
  Failure(std::int32_t status, std::string what);
  std::int32_t status;
  std::string what;  // "keep the token" or "read the token"
};

// The identifying query of an item.
struct Query {
  std::string service;
  std::string account;
  bool operator==(const Query&) const = default;
};
Query base(const std::string& account, const std::string& service);

// Keeps `value` as the item of that account and service, updating an existing item
// in place (only its data changes). Throws Failure.
void save(const std::string& value, const std::string& account, const std::string& service = KEYCHAIN_SERVICE,
          const std::string& label = "Vesk: this Mac's server token");
// The item's text; nothing when there is no such item or its data is not UTF-8.
// Throws Failure for any other refusal.
std::optional<std::string> load(const std::string& account, const std::string& service = KEYCHAIN_SERVICE);
// Removes the item; never fails, a missing item included.
void remove(const std::string& account, const std::string& service = KEYCHAIN_SERVICE);

}  // namespace Keychain

// The Keychain account for a server address: the address without "https://" and
// "http://", which is also the server's host as shown to the person.
std::string keychainAccount(const std::string& server);

}  // namespace vesk
