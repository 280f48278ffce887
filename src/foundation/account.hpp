#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/paths.hpp"

namespace vesk {

// The person's sign-in on this Mac, kept in "account.json" beside the pairing
// state. The device token is not in the file but in the Keychain.
struct Account {
  std::string server;
  std::string deviceID;
  std::optional<std::string> name;  // the signed-in name the server gave
  double signedInAt = 0;            // seconds since 1970

  static std::filesystem::path file(const Paths& paths);
  // The record in the file; nothing when it is missing, unreadable or not an Account.
  static std::optional<Account> load(const Paths& paths);
  // Creates the app's folder and replaces the file in one step; throws SystemError.
  void save(const Paths& paths) const;
  // Deletes the file; never fails.
  static void remove(const Paths& paths);

  // The device token kept for this sign-in; nothing when there is none or the
  // Keychain refuses.
  std::optional<std::string> token() const;

  // The file's bytes: pretty-printed, sorted keys, an absent name left out.
  std::string encode() const;
  // Nothing unless the bytes are a JSON object with "server", "deviceID" and
  // "signedInAt" of their types, and "name" a string or null when present.
  static std::optional<Account> decode(std::string_view bytes);

  bool operator==(const Account&) const = default;
};

}  // namespace vesk
