#pragma once

#include <memory>

#include "platform/web/script_message.hpp"
#include "web/passkey_steps.hpp"

namespace vesk {

// What the web view's content controller holds for a window's bridge, so that
// the controller keeps neither the bridge nor its window alive.
class WeakPasskeySteps : public ScriptMessageHandlerWithReply {
 public:
  explicit WeakPasskeySteps(const std::shared_ptr<PasskeySteps>& target);

  std::weak_ptr<PasskeySteps> target;

  void userContentController(UserContentController& controller, const ScriptMessage& message,
                             ScriptReply reply) override;
};

}  // namespace vesk
