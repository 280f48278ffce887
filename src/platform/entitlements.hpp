#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/scoped_override.hpp"

namespace vesk {

// The value of one entitlement of the running program, as its property-list value
// in JSON form. Linux programs carry no entitlements, so this finds none unless a
// test has put some in place.
std::optional<nlohmann::json> entitlementOfSelf(const std::string& name);

namespace testing_only {

// Puts the given entitlements (an object from name to value) in place for its
// scope, and those in place before back after it.
class ScopedEntitlements {
 public:
  explicit ScopedEntitlements(nlohmann::json entitlements);

 private:
  ScopedOverride<std::optional<nlohmann::json>> given_;
};

}  // namespace testing_only
}  // namespace vesk
