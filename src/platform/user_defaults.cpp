/*
 * Keeps texts and Booleans in one in-memory map, where a key holds a single value of either type.
 * Readers and writers hold the same mutex for the whole call, and readers return copies, so no
 * reference into the map outlives the lock.
 */
#include "platform/user_defaults.hpp"

namespace vesk {

UserDefaults& UserDefaults::standard() {
  static UserDefaults defaults;
  return defaults;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  std::lock_guard lock(lock_);
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  if (const auto* text = std::get_if<std::string>(&found->second)) return *text;
  return std::nullopt;
}

bool UserDefaults::boolean(const std::string& key) const {
  std::lock_guard lock(lock_);
  auto found = values_.find(key);
  if (found == values_.end()) return false;
  // A stored text is not converted: "true" set as a string still answers false here.
  const auto* flag = std::get_if<bool>(&found->second);
  return flag && *flag;
}

void UserDefaults::set(const std::string& key, std::string value) {
  std::lock_guard lock(lock_);
  // Replaces a Boolean under the same key too, after which boolean() answers false for it.
  values_[key] = std::move(value);
}

void UserDefaults::set(const std::string& key, bool value) {
  std::lock_guard lock(lock_);
  values_[key] = value;
}

void UserDefaults::remove(const std::string& key) {
  std::lock_guard lock(lock_);
  values_.erase(key);
}

namespace testing_only {

void reset(UserDefaults& defaults) {
  std::lock_guard lock(defaults.lock_);
  defaults.values_.clear();
}

}  // namespace testing_only

}  // namespace vesk
