#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/script_message.hpp"

namespace vesk {

// The script worlds a handler can be registered in.
enum class ContentWorld { page, defaultClient };

// The web view's registry of script message handlers. Like the engine's, it keeps
// its handlers alive, which is why windows register weak forwarders.
class UserContentController {
 public:
  // Replaces any handler of that name in that world.
  void addScriptMessageHandler(std::shared_ptr<ScriptMessageHandlerWithReply> handler, ContentWorld world,
                               const std::string& name);
  void removeScriptMessageHandler(ContentWorld world, const std::string& name);

  // Delivers a page's message to the handler named in it. Without one, the page's
  // promise is rejected, as the engine does.
  void post(ContentWorld world, const ScriptMessage& message, ScriptReply reply);

  // The names of the handlers with a reply in that world.
  std::vector<std::string> namesWithReply(ContentWorld world) const;

 private:
  std::map<std::pair<ContentWorld, std::string>, std::shared_ptr<ScriptMessageHandlerWithReply>> withReply_;
};

}  // namespace vesk
