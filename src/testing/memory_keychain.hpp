#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "base/keychain_backend.hpp"

namespace vesk::testing_only {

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
  ScopedKeychainBackend replacement_;
};

[[nodiscard]] ScopedMemoryKeychain useMemoryKeychain();

}  // namespace vesk::testing_only
