#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/scoped_override.hpp"

namespace vesk {

// Result codes of the store, the values the Security framework gives them.
inline constexpr std::int32_t errSecSuccess = 0;
inline constexpr std::int32_t errSecParam = -50;
inline constexpr std::int32_t errSecUserCanceled = -128;
inline constexpr std::int32_t errSecNotAvailable = -25291;
inline constexpr std::int32_t errSecReadOnly = -25292;
inline constexpr std::int32_t errSecAuthFailed = -25293;
inline constexpr std::int32_t errSecDuplicateItem = -25299;
inline constexpr std::int32_t errSecItemNotFound = -25300;
inline constexpr std::int32_t errSecNoDefaultKeychain = -25307;
inline constexpr std::int32_t errSecInteractionNotAllowed = -25308;

// The system's sentence for a result code; nothing for a code it has no text for.
std::optional<std::string> keychainErrorMessage(std::int32_t status);

// A store of generic passwords, each identified by its service and account, with a
// label, a description and its data. Every call is synchronous, never prompts and
// returns a result code.
class KeychainBackend {
 public:
  virtual ~KeychainBackend();
  // errSecSuccess when an item of that service and account exists.
  virtual std::int32_t find(const std::string& service, const std::string& account) = 0;
  virtual std::int32_t add(const std::string& service, const std::string& account, const std::string& label,
                           const std::string& description, const std::string& data) = 0;
  // Replaces the data of the existing item; its label and description stay.
  virtual std::int32_t update(const std::string& service, const std::string& account, const std::string& data) = 0;
  // On success `data` holds the item's bytes (nothing when the store gave none).
  virtual std::int32_t copyData(const std::string& service, const std::string& account,
                                std::optional<std::string>& data) = 0;
  virtual std::int32_t remove(const std::string& service, const std::string& account) = 0;
};

// The store in use: the Secret Service of the session (libsecret), or the one a
// test put in place.
KeychainBackend& keychainBackend();

namespace testing_only {

// Puts `backend` in place of the Secret Service for its scope (the tests' memory
// store: testing/memory_keychain.hpp).
class ScopedKeychainBackend {
 public:
  explicit ScopedKeychainBackend(KeychainBackend& backend);

 private:
  ScopedOverride<KeychainBackend*> replacement_;
};

// How long one call to the Secret Service may take before it counts as
// unavailable (ten seconds unless a test shortens it).
void setKeychainCallLimit(std::chrono::milliseconds limit);

}  // namespace testing_only
}  // namespace vesk
