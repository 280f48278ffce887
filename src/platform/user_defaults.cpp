/*
 * Keeps string and Boolean settings in one in-memory map behind a mutex. Each read or write holds
 * the lock for its whole body, and reads return copies, so no reference into the map outlives the
 * lock.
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
  const auto* flag = std::get_if<bool>(&found->second);
  return flag && *flag;
}

void UserDefaults::set(const std::string& key, std::string value) {
  std::lock_guard lock(lock_);
  // Replaces a value of either type, so a key that held a Boolean reads as false from boolean()
  // afterwards.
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

void UserDefaults::resetForTesting() {
  std::lock_guard lock(lock_);
  values_.clear();
}

}  // namespace vesk
