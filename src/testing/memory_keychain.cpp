/*
 * Keeps keychain items in a map keyed by service and account, and answers with the Security
 * framework's status codes. A status set through failWith() makes the keychain operations return
 * it before they touch the map, until it is cleared with an empty value. One mutex guards the
 * items and both test switches.
 */
#include "testing/memory_keychain.hpp"

namespace vesk::testing_only {

std::int32_t MemoryKeychain::find(const std::string& service, const std::string& account) {
  std::lock_guard guard(lock_);
  if (failure_) return *failure_;
  return items_.count({service, account}) ? errSecSuccess : errSecItemNotFound;
}

std::int32_t MemoryKeychain::add(const std::string& service, const std::string& account, const std::string& label,
                                 const std::string& description, const std::string& data) {
  std::lock_guard guard(lock_);
  if (failure_) return *failure_;
  // try_emplace leaves an existing item as it was, so a duplicate add changes nothing.
  auto [it, added] = items_.try_emplace({service, account}, Item{label, description, data});
  return added ? errSecSuccess : errSecDuplicateItem;
}

std::int32_t MemoryKeychain::update(const std::string& service, const std::string& account, const std::string& data) {
  std::lock_guard guard(lock_);
  if (failure_) return *failure_;
  auto it = items_.find({service, account});
  if (it == items_.end()) return errSecItemNotFound;
  // Only the data changes; the label and description from add() stay.
  it->second.data = data;
  return errSecSuccess;
}

std::int32_t MemoryKeychain::copyData(const std::string& service, const std::string& account,
                                      std::optional<std::string>& data) {
  std::lock_guard guard(lock_);
  // Cleared first, so a failed call does not leave the caller with an earlier value.
  data.reset();
  if (failure_) return *failure_;
  auto it = items_.find({service, account});
  if (it == items_.end()) return errSecItemNotFound;
  // With giveNoData() on, a found item reports success but hands back no data.
  if (!noData_) data = it->second.data;
  return errSecSuccess;
}

std::int32_t MemoryKeychain::remove(const std::string& service, const std::string& account) {
  std::lock_guard guard(lock_);
  if (failure_) return *failure_;
  return items_.erase({service, account}) ? errSecSuccess : errSecItemNotFound;
}

void MemoryKeychain::failWith(std::optional<std::int32_t> status) {
  std::lock_guard guard(lock_);
  failure_ = status;
}

void MemoryKeychain::giveNoData(bool on) {
  std::lock_guard guard(lock_);
  noData_ = on;
}

// Reads the map directly, so a test can inspect an item even while failWith() is in force.
std::optional<MemoryKeychain::Item> MemoryKeychain::item(const std::string& service, const std::string& account) const {
  std::lock_guard guard(lock_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::size_t MemoryKeychain::count() const {
  std::lock_guard guard(lock_);
  return items_.size();
}

ScopedMemoryKeychain::ScopedMemoryKeychain() : store_(std::make_unique<MemoryKeychain>()), replacement_(*store_) {}

// The result is built in the caller's variable, without a copy or move, and the replacement lasts
// as long as that variable.
ScopedMemoryKeychain useMemoryKeychain() { return ScopedMemoryKeychain(); }

}  // namespace vesk::testing_only
