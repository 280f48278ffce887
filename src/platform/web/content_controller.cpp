/*
 * Puts a table of handlers without reply, keyed by world and name, in front of the one in
 * UserContentController. A posted message is looked up here first and goes on to the base when the
 * name is not found, while removal and the list of names cover both levels.
 */
#include "platform/web/content_controller.hpp"

namespace vesk {

ScriptMessageHandler::~ScriptMessageHandler() = default;

void WebContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, ContentWorld world,
                                                   const std::string& name) {
  plain_[{world, name}] = std::move(handler);
}

void WebContentController::removeScriptMessageHandler(ContentWorld world, const std::string& name) {
  plain_.erase({world, name});
  // The base can hold a handler under the same key, which would otherwise start receiving the
  // messages.
  UserContentController::removeScriptMessageHandler(world, name);
}

bool WebContentController::hasHandler(ContentWorld world, const std::string& name) const {
  return plain_.contains({world, name});
}

std::vector<std::string> WebContentController::handlerNames(ContentWorld world) const {
  std::vector<std::string> names = namesWithReply(world);
  for (const auto& [key, handler] : plain_) {
    if (key.first == world) names.push_back(key.second);
  }
  // Names with a reply come first; one registered both ways is listed twice.
  return names;
}

void WebContentController::post(ContentWorld world, const ScriptMessage& message, ScriptReply reply) {
  auto found = plain_.find({world, message.name});
  if (found == plain_.end()) {
    UserContentController::post(world, message, std::move(reply));
    return;
  }
  // Held for the call, so a handler that removes itself finishes its work.
  auto handler = found->second;
  handler->userContentController(*this, message);
  if (reply) reply(std::nullopt, std::nullopt);
}

}  // namespace vesk
