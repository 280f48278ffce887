#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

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

// The store in use: the Secret Service of the session (libsecret), or the memory
// store a test put in place.
KeychainBackend& keychainBackend();

namespace testing_only {

// A store in memory, for unit tests.
class MemoryKeychain : public KeychainBackend {
 public:
  struct Item {
    std::string label, description, data;
    bool operator==(const Item&) const = default;
  };

  std::int32_t find(const std::string& service, const std::string& account) override;
  std::int32_t add(const std::string& service, const std::string& account, const std::string& label,
                   const std::string& description, const std::string& data) override;
  std::int32_t update(const std::string& service, const std::string& account, const std::string& data) override;
  std::int32_t copyData(const std::string& service, const std::string& account,
                        std::optional<std::string>& data) override;
  std::int32_t remove(const std::string& service, const std::string& account) override;

  // From now on every call answers `status` (nothing: behave normally again).
  void failWith(std::optional<std::int32_t> status);
  // Makes copyData succeed without data, as a store may.
  void giveNoData(bool on);
  std::optional<Item> item(const std::string& service, const std::string& account) const;
  std::size_t count() const;

 private:
  mutable std::mutex lock_;
  std::map<std::pair<std::string, std::string>, Item> items_;
  std::optional<std::int32_t> failure_;
  bool noData_ = false;
};

// Puts a fresh memory store in place of the Secret Service for its scope.
class ScopedMemoryKeychain {
 public:
  ScopedMemoryKeychain();
  MemoryKeychain& store() { return *store_; }

 private:
  std::unique_ptr<MemoryKeychain> store_;
  ScopedOverride<KeychainBackend*> replacement_;
};

[[nodiscard]] ScopedMemoryKeychain useMemoryKeychain();

// How long one call to the Secret Service may take before it counts as
// unavailable (ten seconds unless a test shortens it).
void setKeychainCallLimit(std::chrono::milliseconds limit);

}  // namespace testing_only
}  // namespace vesk
