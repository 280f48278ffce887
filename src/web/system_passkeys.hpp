#pragma once

#include <memory>
#include <optional>

#include "base/system.hpp"
#include "platform/auth/authorization_controller.hpp"
#include "web/passkey_authorizer.hpp"

namespace vesk {

// The authorizer over the system's platform authenticator: shows the system's
// passkey sheet over the given window and turns its answer into the page's.
// One request at a time (the bridge sees to that); held by a shared_ptr, since
// the controller refers back to it weakly.
class SystemPasskeys : public PasskeyAuthorizer,
                       public AuthorizationControllerDelegate,
                       public AuthorizationControllerPresentationContextProviding,
                       public std::enable_shared_from_this<SystemPasskeys> {
 public:
  SystemPasskeys();
  // On the given system version; excluded credentials are passed from 14.4 on.
  explicit SystemPasskeys(OSVersion system);

  void perform(const PasskeyRequest& request, std::shared_ptr<PresentationAnchor> over, Done done) override;

  std::shared_ptr<PresentationAnchor> presentationAnchor(AuthorizationController& controller) override;
  void authorizationController(AuthorizationController& controller,
                               const Authorization& didCompleteWithAuthorization) override;
  void authorizationController(AuthorizationController& controller,
                               const AuthorizationError& didCompleteWithError) override;

 private:
  struct Running {
    std::shared_ptr<AuthorizationController> controller;
    PasskeyRequest::Kind kind;
    Done done;
  };

  AuthorizationRequest systemRequest(const PasskeyRequest& request) const;
  // The running request's completion, when the answer is from its controller.
  std::optional<Running> take(AuthorizationController& controller);

  OSVersion system_;
  std::optional<Running> running_;
  std::weak_ptr<PresentationAnchor> anchor_;
};

}  // namespace vesk
