#pragma once

#include <memory>
#include <string>
#include <vector>

#include "web/passkey_steps.hpp"

// This build's passkey domains and the factory of a web window's passkey bridge.
namespace vesk::MacPasskeys {

// The webcredentials: entries of the running program's associated-domains
// entitlement, read anew at every call. A build without it has none, and so
// answers every passkey request "unavailable".
std::vector<std::string> domains();

// A new bridge over domains(), a new related-origins cache with the default
// fetch, and a new system authenticator.
std::shared_ptr<PasskeySteps> steps();

}  // namespace vesk::MacPasskeys
