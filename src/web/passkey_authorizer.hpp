#pragma once

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "platform/auth/presentation_anchor.hpp"
#include "web/passkey_request.hpp"

namespace vesk {

// Runs one passkey request on an authenticator. `done` runs on the main queue,
// exactly once per request, with the whole answer: {"ok": true, "credential": …}
// or a PasskeyFailure's reply.
class PasskeyAuthorizer {
 public:
  using Done = std::function<void(nlohmann::json answer)>;

  virtual ~PasskeyAuthorizer();
  virtual void perform(const PasskeyRequest& request, std::shared_ptr<PresentationAnchor> over, Done done) = 0;
};

}  // namespace vesk
