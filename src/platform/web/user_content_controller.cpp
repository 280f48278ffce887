/*
 * Routes a page's message to the handler registered under its world and name. Handlers with and
 * without reply live in two maps that share ownership of them until they are replaced or removed.
 * One name may be in both, and post() then picks the handler without reply.
 */
#include "platform/web/user_content_controller.hpp"

namespace vesk {

ScriptMessageHandler::~ScriptMessageHandler() = default;

void UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandlerWithReply> handler,
                                                    ContentWorld world, const std::string& name) {
  // Replaces an earlier handler with reply under this key and leaves one without reply in place,
  // which still takes precedence in post().
  withReply_[{world, name}] = std::move(handler);
}

void UserContentController::addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, ContentWorld world,
                                                    const std::string& name) {
  plain_[{world, name}] = std::move(handler);
}

void UserContentController::removeScriptMessageHandler(ContentWorld world, const std::string& name) {
  plain_.erase({world, name});
  withReply_.erase({world, name});
}

void UserContentController::post(ContentWorld world, const ScriptMessage& message, ScriptReply reply) {
  // Each handler is held for its call, so one that removes itself finishes its work.
  if (auto plain = plain_.find({world, message.name}); plain != plain_.end()) {
    auto handler = plain->second;
    handler->userContentController(*this, message);
    // Runs once the handler has returned; neither value nor error is passed, and an empty reply is
    // skipped.
    if (reply) reply(std::nullopt, std::nullopt);
    return;
  }
  auto found = withReply_.find({world, message.name});
  if (found == withReply_.end()) {
    // A message named "save" gives the error "no handler named save".
    reply(std::nullopt, "no handler named " + message.name);
    return;
  }
  auto handler = found->second;
  // The reply now belongs to the handler, which may call it after post() has returned.
  handler->userContentController(*this, message, std::move(reply));
}

bool UserContentController::hasHandler(ContentWorld world, const std::string& name) const {
  // A name registered only with a reply gives false.
  return plain_.contains({world, name});
}

std::vector<std::string> UserContentController::namesWithReply(ContentWorld world) const {
  std::vector<std::string> names;
  for (const auto& [key, handler] : withReply_) {
    // The map is ordered by world and then name, so the names come out sorted.
    if (key.first == world) names.push_back(key.second);
  }
  return names;
}

std::vector<std::string> UserContentController::handlerNames(ContentWorld world) const {
  // Names with a reply come first, then those without; one registered both ways appears twice.
  std::vector<std::string> names = namesWithReply(world);
  for (const auto& [key, handler] : plain_) {
    if (key.first == world) names.push_back(key.second);
  }
  return names;
}

}  // namespace vesk
