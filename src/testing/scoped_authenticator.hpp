#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/auth/authorization_controller.hpp"

namespace vesk::testing_only {

// Stands in for the platform authenticator while it exists. Every performRequests
// is recorded as a sheet (with the anchor the controller's provider gave at once);
// `respond`, when set and giving an answer, answers it at once (on the main queue);
// otherwise the sheet stays open until `answer` is called.
class ScopedAuthenticator : public StandInAuthenticator {
 public:
  struct Sheet {
    std::shared_ptr<AuthorizationController> controller;
    std::weak_ptr<PresentationAnchor> anchor;  // as a system would, it keeps no window alive
  };

  std::function<std::optional<AuthorizationResult>(const AuthorizationController&)> respond;
  std::vector<Sheet> sheets;

  void perform(const std::shared_ptr<AuthorizationController>& controller,
               const std::shared_ptr<PresentationAnchor>& anchor) override;
  // Answers the sheet at that index, directly (the caller is on the main queue).
  void answer(std::size_t index, const AuthorizationResult& result);
};

}  // namespace vesk::testing_only
