#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/passkey_failure.hpp"
#include "web/passkey_request.hpp"

// The passkey bridge's pure rules: no state, no input or output, any thread. The
// bridge and the authenticator make every decision and build every answer with
// these, and the self-test drives them with fixed cases.
namespace vesk::PasskeyRules {

// The reply-capable script message handler the page posts its passkey steps to.
inline constexpr const char* handler = "veskPasskey";

// Base64url without padding.
std::string b64u(const Bytes& bytes);
// Strict base64url: only letters, digits, "-" and "_"; no padding; canonical.
std::optional<Bytes> fromB64u(std::string_view text);

// The page's WebAuthn options (byte strings as base64url) read into a request, or
// the failure that tells the page why not.
std::variant<PasskeyRequest, PasskeyFailure> request(std::string_view kind, const nlohmann::json& options);

// The passkey domains among associated-domains entitlement entries.
std::vector<std::string> webcredentials(const std::vector<std::string>& entries);

// A host as compared: lower-cased, without IPv6 brackets.
std::string bare(std::string_view host);
// "scheme://host[:port]" in normal form; nothing unless http or https with a host.
// A port of 0 means none is given.
std::optional<std::string> origin(std::string_view scheme, std::string_view host, int port);
// May a frame of this origin use the relying party's passkeys.
bool frameMay(std::string_view scheme, std::string_view host, int port, std::string_view rpId,
              const std::vector<std::string>& related);

// The origins a relying party's /.well-known/webauthn document lists, in normal form.
std::vector<std::string> relatedOrigins(const Bytes& document);

// The page's credential objects.
nlohmann::json assertion(const Bytes& id, const Bytes& authenticatorData, const Bytes& clientDataJSON,
                         const Bytes& signature, const std::optional<Bytes>& userID);
nlohmann::json registration(const Bytes& id, const Bytes& attestationObject, const Bytes& clientDataJSON);

// A system authorization error in the page's words.
PasskeyFailure failure(int code, std::string message);

}  // namespace vesk::PasskeyRules
