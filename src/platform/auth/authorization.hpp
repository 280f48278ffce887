#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vesk {

using Bytes = std::vector<std::uint8_t>;

// A request to sign in with one of this relying party's passkeys.
struct PlatformCredentialAssertionRequest {
  std::string relyingPartyIdentifier;
  Bytes challenge;
  std::vector<Bytes> allowedCredentials;  // credential ids, in order
  std::string userVerificationPreference;
  bool operator==(const PlatformCredentialAssertionRequest&) const = default;
};

// A request to make a new passkey for this relying party.
struct PlatformCredentialRegistrationRequest {
  std::string relyingPartyIdentifier;
  Bytes challenge;
  std::string name;
  Bytes userID;
  std::string displayName;
  std::string userVerificationPreference;
  std::string attestationPreference = "none";
  std::optional<std::vector<Bytes>> excludedCredentials;  // absent: the system is not told
  bool operator==(const PlatformCredentialRegistrationRequest&) const = default;
};

using AuthorizationRequest = std::variant<PlatformCredentialAssertionRequest, PlatformCredentialRegistrationRequest>;

// The system signed in with a passkey.
struct PlatformCredentialAssertion {
  Bytes credentialID;
  std::optional<Bytes> rawAuthenticatorData;  // the system may leave it out
  Bytes rawClientDataJSON;
  std::optional<Bytes> signature;  // likewise
  std::optional<Bytes> userID;
};

// The system made a passkey.
struct PlatformCredentialRegistration {
  Bytes credentialID;
  std::optional<Bytes> rawAttestationObject;
  Bytes rawClientDataJSON;
};

// Any other kind of credential the system may hand back.
struct OtherCredential {};

using Authorization = std::variant<PlatformCredentialAssertion, PlatformCredentialRegistration, OtherCredential>;

// The error domain of the authentication services and its codes.
inline constexpr const char* AUTHORIZATION_ERROR_DOMAIN = "AuthorizationErrorDomain";
enum AuthorizationErrorCode : int {
  authorizationUnknown = 1000,
  authorizationCanceled = 1001,
  authorizationInvalidResponse = 1002,
  authorizationNotHandled = 1003,
  authorizationFailed = 1004,
  authorizationNotInteractive = 1005,
  authorizationMatchedExcludedCredential = 1006,
};

// An error as the system reports it: its domain, its own code and its sentence.
struct AuthorizationError {
  std::string domain;
  int code = authorizationUnknown;
  std::string localizedDescription;
};

using AuthorizationResult = std::variant<Authorization, AuthorizationError>;

}  // namespace vesk
