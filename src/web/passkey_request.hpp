#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/auth/authorization.hpp"

namespace vesk {

// One passkey request as the page sent it.
struct PasskeyRequest {
  // Use a passkey (an assertion) or add one (a registration).
  enum class Kind { get, create };

  Kind kind;
  std::string rpId;                // lower-cased, never empty
  Bytes challenge;                 // 16 to 1024 bytes
  std::vector<Bytes> credentials;  // get: allowed ids; create: excluded ones
  std::string userVerification;    // as the page gave it, "preferred" by default
  Bytes userID;                    // create only: 1 to 64 bytes
  std::string userName;            // create only
  std::string displayName;         // create only

  PasskeyRequest(Kind kind, std::string rpId, Bytes challenge, std::vector<Bytes> credentials,
                 std::string userVerification);

  bool operator==(const PasskeyRequest&) const = default;
};

// "get" or "create", exactly; nothing for any other text.
std::optional<PasskeyRequest::Kind> passkeyKind(std::string_view raw);
std::string rawValue(PasskeyRequest::Kind kind);

}  // namespace vesk
