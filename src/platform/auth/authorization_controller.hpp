#pragma once

#include <memory>
#include <vector>

#include "base/scoped_override.hpp"
#include "platform/auth/authorization.hpp"
#include "platform/auth/presentation_anchor.hpp"

namespace vesk {

class AuthorizationController;

// Told how the system's sheet ended.
class AuthorizationControllerDelegate {
 public:
  virtual ~AuthorizationControllerDelegate();
  virtual void authorizationController(AuthorizationController& controller,
                                       const Authorization& didCompleteWithAuthorization) = 0;
  virtual void authorizationController(AuthorizationController& controller,
                                       const AuthorizationError& didCompleteWithError) = 0;
};

// Asked for the window the sheet is shown over.
class AuthorizationControllerPresentationContextProviding {
 public:
  virtual ~AuthorizationControllerPresentationContextProviding();
  virtual std::shared_ptr<PresentationAnchor> presentationAnchor(AuthorizationController& controller) = 0;
};

// Runs authorization requests on the platform authenticator and reports the
// outcome to its delegate on the main queue. Linux has no platform authenticator:
// every request ends in the "not handled" error, unless a test authenticator is in
// place (testing_only::StandInAuthenticator).
class AuthorizationController : public std::enable_shared_from_this<AuthorizationController> {
 public:
  explicit AuthorizationController(std::vector<AuthorizationRequest> requests);

  std::weak_ptr<AuthorizationControllerDelegate> delegate;
  std::weak_ptr<AuthorizationControllerPresentationContextProviding> presentationContextProvider;

  const std::vector<AuthorizationRequest>& authorizationRequests() const { return requests_; }

  // Shows the system's sheet; the answer arrives later through the delegate.
  // The controller must be held by a shared_ptr.
  void performRequests();

  // The system's answer, handed to the delegate (when it still exists).
  void finish(const AuthorizationResult& result);

 private:
  std::vector<AuthorizationRequest> requests_;
};

// The sentence the Linux build answers every request with.
inline constexpr const char* NO_PLATFORM_AUTHENTICATOR = "This computer has no passkey authenticator.";

namespace testing_only {

// Stands in for the platform authenticator while it exists (the latest one):
// every performRequests goes to it, with the anchor the controller's provider
// gave at once. The tests' one is testing/scoped_authenticator.hpp.
class StandInAuthenticator {
 public:
  StandInAuthenticator();
  virtual ~StandInAuthenticator();
  StandInAuthenticator(const StandInAuthenticator&) = delete;
  StandInAuthenticator& operator=(const StandInAuthenticator&) = delete;

  virtual void perform(const std::shared_ptr<AuthorizationController>& controller,
                       const std::shared_ptr<PresentationAnchor>& anchor) = 0;

 private:
  ScopedOverride<StandInAuthenticator*> inPlace_;
};

}  // namespace testing_only
}  // namespace vesk
