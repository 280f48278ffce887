/*
 * Builds a passkey request and converts its kind to and from the page's text.
 */
#include "web/passkey_request.hpp"

namespace vesk {

// Leaves userID, userName and displayName empty; for a create request the caller must fill them in
// afterwards.
PasskeyRequest::PasskeyRequest(Kind kind, std::string rpId, Bytes challenge, std::vector<Bytes> credentials,
                               std::string userVerification)
    : kind(kind),
      rpId(std::move(rpId)),
      challenge(std::move(challenge)),
      credentials(std::move(credentials)),
      userVerification(std::move(userVerification)) {}

// Case matters here: "Get" gives nullopt.
std::optional<PasskeyRequest::Kind> passkeyKind(std::string_view raw) {
  if (raw == "get") return PasskeyRequest::Kind::get;
  if (raw == "create") return PasskeyRequest::Kind::create;
  return std::nullopt;
}

std::string rawValue(PasskeyRequest::Kind kind) { return kind == PasskeyRequest::Kind::get ? "get" : "create"; }

}  // namespace vesk
