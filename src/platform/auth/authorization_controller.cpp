#include "platform/auth/authorization_controller.hpp"

#include "base/main_queue.hpp"

namespace vesk {
namespace {

testing_only::StandInAuthenticator* authenticator = nullptr;  // main queue only

}  // namespace

AuthorizationControllerDelegate::~AuthorizationControllerDelegate() = default;
AuthorizationControllerPresentationContextProviding::~AuthorizationControllerPresentationContextProviding() = default;

AuthorizationController::AuthorizationController(std::vector<AuthorizationRequest> requests)
    : requests_(std::move(requests)) {}

void AuthorizationController::performRequests() {
  // Throws std::bad_weak_ptr when no shared_ptr owns the controller. The posted task copies this
  // pointer, so the controller lives until its answer is delivered.
  auto self = shared_from_this();
  if (authenticator) {
    std::shared_ptr<PresentationAnchor> anchor;
    // With no living provider the anchor stays null, and perform() is still called.
    if (auto provider = presentationContextProvider.lock()) anchor = provider->presentationAnchor(*this);
    authenticator->perform(self, anchor);
    return;
  }
  // No platform authenticator here: the request is not handled, as on a Mac without one.
  mainQueue().post([self] {
    self->finish(AuthorizationError{AUTHORIZATION_ERROR_DOMAIN, authorizationNotHandled, NO_PLATFORM_AUTHENTICATOR});
  });
}

void AuthorizationController::finish(const AuthorizationResult& result) {
  auto told = delegate.lock();
  if (!told) return;
  if (auto authorization = std::get_if<Authorization>(&result)) {
    told->authorizationController(*this, *authorization);
  } else {
    told->authorizationController(*this, std::get<AuthorizationError>(result));
  }
}

namespace testing_only {

StandInAuthenticator::StandInAuthenticator() : inPlace_(authenticator, this) {}

StandInAuthenticator::~StandInAuthenticator() = default;

}  // namespace testing_only
}  // namespace vesk
