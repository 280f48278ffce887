#include "platform/auth/authorization_controller.hpp"

#include "base/main_queue.hpp"

namespace vesk {
namespace {

testing_only::ScopedAuthenticator* authenticator = nullptr;  // main queue only

}  // namespace

AuthorizationControllerDelegate::~AuthorizationControllerDelegate() = default;
AuthorizationControllerPresentationContextProviding::~AuthorizationControllerPresentationContextProviding() = default;

AuthorizationController::AuthorizationController(std::vector<AuthorizationRequest> requests)
    : requests_(std::move(requests)) {}

void AuthorizationController::performRequests() {
  // Throws std::bad_weak_ptr when no shared_ptr owns the controller. The posted tasks capture
  // `self`, so the controller lives until its answer is delivered.
  auto self = shared_from_this();
  if (authenticator) {
    std::shared_ptr<PresentationAnchor> anchor;
    if (auto provider = presentationContextProvider.lock()) anchor = provider->presentationAnchor(*this);
    // Recorded before `respond` runs, so the callback already finds its own sheet in the list.
    authenticator->sheets.push_back({self, anchor});
    if (!authenticator->respond) return;
    if (auto result = authenticator->respond(*this)) {
      mainQueue().post([self, result = *result] { self->finish(result); });
    }
    return;
  }
  // No platform authenticator here: the request is not handled, as on a Mac without one.
  mainQueue().post([self] {
    self->finish(AuthorizationError{AUTHORIZATION_ERROR_DOMAIN, authorizationNotHandled, NO_PLATFORM_AUTHENTICATOR});
  });
}

void AuthorizationController::finish(const AuthorizationResult& result) {
  // The lock keeps the delegate alive during the call; if it is already gone, the result is
  // dropped.
  auto told = delegate.lock();
  if (!told) return;
  if (auto authorization = std::get_if<Authorization>(&result)) {
    told->authorizationController(*this, *authorization);
  } else {
    told->authorizationController(*this, std::get<AuthorizationError>(result));
  }
}

namespace testing_only {

ScopedAuthenticator::ScopedAuthenticator() : inPlace_(authenticator, this) {}

void ScopedAuthenticator::answer(std::size_t index, const AuthorizationResult& result) {
  // at() throws std::out_of_range for a bad index. The copied pointer stays good even if the
  // delegate starts another request and `sheets` reallocates. Answered sheets stay in the list, so
  // indexes don't shift.
  auto controller = sheets.at(index).controller;
  controller->finish(result);
}

}  // namespace testing_only
}  // namespace vesk
