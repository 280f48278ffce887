/*
 * Reads the passkey domains from the program's own entitlement and builds the bridge that uses
 * them.
 */
#include "web/mac_passkeys.hpp"

#include "platform/entitlements.hpp"
#include "web/passkey_rules.hpp"

namespace vesk::MacPasskeys {

std::vector<std::string> domains() {
  auto value = entitlementOfSelf("com.apple.developer.associated-domains");
  if (!value || !value->is_array()) return {};
  std::vector<std::string> entries;
  // One entry that is not text discards the whole list, including entries already collected.
  for (const auto& entry : *value) {
    // Anything but a list of texts is no such entitlement.
    if (!entry.is_string()) return {};
    entries.push_back(entry.get<std::string>());
  }
  return PasskeyRules::webcredentials(entries);
}

// Passes the function itself, not a list read now.
std::shared_ptr<PasskeySteps> steps() { return std::make_shared<PasskeySteps>(&domains, nullptr, nullptr); }

}  // namespace vesk::MacPasskeys
