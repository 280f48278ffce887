/*
 * Passes script messages on to the window's bridge while it exists.
 */
#include "web/weak_passkey_steps.hpp"

#include "web/passkey_failure.hpp"

namespace vesk {

WeakPasskeySteps::WeakPasskeySteps(const std::shared_ptr<PasskeySteps>& target) : target(target) {}

void WeakPasskeySteps::userContentController(UserContentController& controller, const ScriptMessage& message,
                                             ScriptReply reply) {
  auto steps = target.lock();
  // The page still gets its reply, so its call doesn't stay pending after the window has gone.
  if (!steps) return reply(PasskeyFailure("unavailable", "the window is gone").reply(), std::nullopt);
  steps->userContentController(controller, message, std::move(reply));
}

}  // namespace vesk
