/*
 * Runs a passkey request through the system's authorization controller and turns the outcome into
 * the page's JSON answer. perform() stores the controller and the completion in running_, then
 * starts the controller, which reports back through one of the two authorizationController
 * callbacks. Each callback first claims the request with take(), so a completion runs once and a
 * controller that was replaced is ignored. The object must be held by a shared_ptr before
 * perform(), or the weak references it hands out are empty.
 */
#include "web/system_passkeys.hpp"

#include "base/system_log.hpp"
#include "web/passkey_rules.hpp"

namespace vesk {
namespace {

bool excludesCredentials(const OSVersion& system) {
  return system.major > 14 || (system.major == 14 && system.minor >= 4);
}

nlohmann::json success(nlohmann::json credential) { return {{"ok", true}, {"credential", std::move(credential)}}; }

nlohmann::json notAPasskey() { return PasskeyFailure("failed", "the system's answer wasn't a passkey's").reply(); }

}  // namespace

SystemPasskeys::SystemPasskeys() : SystemPasskeys(operatingSystemVersion()) {}

SystemPasskeys::SystemPasskeys(OSVersion system) : system_(system) {}

AuthorizationRequest SystemPasskeys::systemRequest(const PasskeyRequest& request) const {
  // request.credentials changes its role with the kind: an assertion passes the list straight on,
  // a registration uses it as the credentials to exclude.
  if (request.kind == PasskeyRequest::Kind::get) {
    return PlatformCredentialAssertionRequest{request.rpId, request.challenge, request.credentials,
                                              request.userVerification};
  }
  PlatformCredentialRegistrationRequest registration;
  registration.relyingPartyIdentifier = request.rpId;
  registration.challenge = request.challenge;
  registration.name = request.userName;
  registration.userID = request.userID;
  registration.displayName = request.displayName;
  registration.userVerificationPreference = request.userVerification;
  registration.attestationPreference = "none";
  // Earlier systems cannot be told; the registration then runs without the exclusion.
  if (excludesCredentials(system_)) registration.excludedCredentials = request.credentials;
  return registration;
}

void SystemPasskeys::perform(const PasskeyRequest& request, std::shared_ptr<PresentationAnchor> over, Done done) {
  auto controller = std::make_shared<AuthorizationController>(std::vector{systemRequest(request)});
  // Both references back are weak, so there is no ownership cycle with running_, which keeps the
  // controller alive after this call returns.
  controller->delegate = weak_from_this();
  controller->presentationContextProvider = weak_from_this();
  anchor_ = over;
  // A request still running is answered as cancelled rather than dropped, so its
  // page is never left waiting (and its bridge never stays busy).
  auto dropped = std::move(running_);
  running_ = Running{controller, request.kind, std::move(done)};
  if (dropped) dropped->done(PasskeyRules::failure(authorizationCanceled, "").reply());
  controller->performRequests();
}

// The window may go while the request runs; the controller then gets a fresh anchor instead of
// null.
std::shared_ptr<PresentationAnchor> SystemPasskeys::presentationAnchor(AuthorizationController&) {
  if (auto window = anchor_.lock()) return window;
  return std::make_shared<PresentationAnchor>();
}

std::optional<SystemPasskeys::Running> SystemPasskeys::take(AuthorizationController& controller) {
  if (!running_ || running_->controller.get() != &controller) return std::nullopt;
  auto running = std::move(running_);
  // Moving from an optional leaves it holding a value, so reset() is what frees the slot. That
  // happens before the caller runs done, which may therefore start a new request.
  running_.reset();
  return running;
}

void SystemPasskeys::authorizationController(AuthorizationController& controller,
                                             const Authorization& didCompleteWithAuthorization) {
  auto running = take(controller);
  if (!running) return;
  // An assertion without its data or signature proves nothing: not a passkey's answer.
  auto assertion = std::get_if<PlatformCredentialAssertion>(&didCompleteWithAuthorization);
  if (assertion && assertion->rawAuthenticatorData && assertion->signature) {
    running->done(
        success(PasskeyRules::assertion(assertion->credentialID, *assertion->rawAuthenticatorData,
                                        assertion->rawClientDataJSON, *assertion->signature, assertion->userID)));
    return;
  }
  auto registration = std::get_if<PlatformCredentialRegistration>(&didCompleteWithAuthorization);
  if (registration && registration->rawAttestationObject) {
    running->done(success(PasskeyRules::registration(registration->credentialID, *registration->rawAttestationObject,
                                                     registration->rawClientDataJSON)));
    return;
  }
  running->done(notAPasskey());
}

void SystemPasskeys::authorizationController(AuthorizationController& controller,
                                             const AuthorizationError& didCompleteWithError) {
  auto running = take(controller);
  if (!running) return;
  const auto& error = didCompleteWithError;
  // A code has meaning only within its domain: a foreign error with the same number as
  // authorizationCanceled must not pass for a cancel. The log keeps the original domain and
  // number.
  int code = error.domain == AUTHORIZATION_ERROR_DOMAIN ? error.code : authorizationUnknown;
  if (code != authorizationCanceled) {
    systemLog("passkey (" + rawValue(running->kind) + ") failed: " + error.domain + " " + std::to_string(error.code) +
              " " + error.localizedDescription);
  }
  running->done(PasskeyRules::failure(code, error.localizedDescription).reply());
}

}  // namespace vesk
