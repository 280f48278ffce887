/*
 * Looks names up in one process-wide JSON object under a mutex that is also handed to the scoped
 * test override; with nothing in place, or a value that is no object, no name is found.
 */
#include "platform/entitlements.hpp"

#include <mutex>

namespace vesk {
namespace {

std::mutex entitlementsMutex;
std::optional<nlohmann::json> given;

}  // namespace

std::optional<nlohmann::json> entitlementOfSelf(const std::string& name) {
  std::lock_guard lock(entitlementsMutex);
  if (!given || !given->is_object()) return std::nullopt;
  auto found = given->find(name);
  if (found == given->end()) return std::nullopt;
  return *found;
}

namespace testing_only {

ScopedEntitlements::ScopedEntitlements(nlohmann::json entitlements)
    : given_(given, std::move(entitlements), entitlementsMutex) {}

}  // namespace testing_only
}  // namespace vesk
