#include "platform/web/user_content_controller.hpp"

namespace vesk {

void UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandlerWithReply> handler,
                                                    ContentWorld world, const std::string& name) {
  withReply_[{world, name}] = std::move(handler);
}

void UserContentController::removeScriptMessageHandler(ContentWorld world, const std::string& name) {
  withReply_.erase({world, name});
}

void UserContentController::post(ContentWorld world, const ScriptMessage& message, ScriptReply reply) {
  auto found = withReply_.find({world, message.name});
  if (found == withReply_.end()) {
    reply(std::nullopt, "no handler named " + message.name);
    return;
  }
  // Held for the call, so a handler that removes itself finishes its work.
  auto handler = found->second;
  handler->userContentController(*this, message, std::move(reply));
}

}  // namespace vesk

namespace vesk {

std::vector<std::string> UserContentController::namesWithReply(ContentWorld world) const {
  std::vector<std::string> names;
  for (const auto& [key, handler] : withReply_) {
    if (key.first == world) names.push_back(key.second);
  }
  return names;
}

}  // namespace vesk
