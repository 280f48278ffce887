#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/web/script_message.hpp"

namespace vesk {

// The script worlds a handler can be registered in.
enum class ContentWorld { page, defaultClient };

class UserContentController;

// A handler the page posts to without waiting for an answer.
class ScriptMessageHandler {
 public:
  virtual ~ScriptMessageHandler();
  virtual void userContentController(UserContentController& controller, const ScriptMessage& message) = 0;
};

enum class UserScriptInjectionTime { atDocumentStart, atDocumentEnd };

// A script the web view runs in every document it loads.
struct UserScript {
  std::string source;
  UserScriptInjectionTime injectionTime = UserScriptInjectionTime::atDocumentStart;
  bool forMainFrameOnly = true;
  ContentWorld world = ContentWorld::page;
};

// The web view's user content controller: its script message handlers, with a
// reply and without one, and its user scripts. Like the engine's, it keeps its
// handlers alive, which is why windows register weak forwarders.
class UserContentController {
 public:
  void addUserScript(UserScript script) { scripts_.push_back(std::move(script)); }
  const std::vector<UserScript>& userScripts() const { return scripts_; }

  // Each replaces any handler of that name in that world of its own kind.
  void addScriptMessageHandler(std::shared_ptr<ScriptMessageHandlerWithReply> handler, ContentWorld world,
                               const std::string& name);
  void addScriptMessageHandler(std::shared_ptr<ScriptMessageHandler> handler, ContentWorld world,
                               const std::string& name);
  // Removes the handlers of that name in that world, of both kinds.
  void removeScriptMessageHandler(ContentWorld world, const std::string& name);

  // Delivers a page's message to the handler of its name. A handler without
  // reply gets it and the page's promise resolves with nothing; one with reply
  // answers it; without either the promise is rejected, as the engine does.
  void post(ContentWorld world, const ScriptMessage& message, ScriptReply reply);

  // Whether a handler without reply is registered under that name.
  bool hasHandler(ContentWorld world, const std::string& name) const;
  // The names of the handlers with a reply in that world.
  std::vector<std::string> namesWithReply(ContentWorld world) const;
  // The names of every handler in that world, with or without reply.
  std::vector<std::string> handlerNames(ContentWorld world) const;

 private:
  std::map<std::pair<ContentWorld, std::string>, std::shared_ptr<ScriptMessageHandlerWithReply>> withReply_;
  std::map<std::pair<ContentWorld, std::string>, std::shared_ptr<ScriptMessageHandler>> plain_;
  std::vector<UserScript> scripts_;
};

}  // namespace vesk
