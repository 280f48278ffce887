#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/auth/presentation_anchor.hpp"
#include "platform/web/script_message.hpp"
#include "web/passkey_authorizer.hpp"
#include "web/related_origins.hpp"

namespace vesk {

// A web window's passkey bridge: answers every message the page posts to the
// "veskPasskey" handler, one system prompt at a time. Held by a shared_ptr (a
// running step keeps it alive until it has answered); the web view holds only a
// WeakPasskeySteps.
class PasskeySteps : public ScriptMessageHandlerWithReply, public std::enable_shared_from_this<PasskeySteps> {
 public:
  using Domains = std::function<std::vector<std::string>()>;
  using Done = std::function<void(nlohmann::json answer)>;

  // Nothing for `related` means a new RelatedOrigins with the default fetch,
  // nothing for `system` a new SystemPasskeys.
  PasskeySteps(Domains domains, std::shared_ptr<RelatedOrigins> related, std::shared_ptr<PasskeyAuthorizer> system);

  // The gate, set by the window: does the message come from its own page.
  std::function<bool(const ScriptMessage&)> allowed = [](const ScriptMessage&) { return false; };
  // The window the system sheet is shown over.
  std::function<std::shared_ptr<PresentationAnchor>()> anchor = [] { return nullptr; };

  void userContentController(UserContentController& controller, const ScriptMessage& message,
                             ScriptReply reply) override;

  // One page message from a frame of that origin; `done` gets exactly one answer.
  // Call on the main queue.
  void step(const nlohmann::json& body, const std::string& scheme, const std::string& host, int port, Done done);

 private:
  void judgeFrame(const PasskeyRequest& request, const std::string& scheme, const std::string& host, int port,
                  const Done& done);
  void refuse(const PasskeyRequest& request, const std::string& scheme, const std::string& host, const Done& done);
  void perform(const PasskeyRequest& request, const Done& done);

  Domains domains_;
  std::shared_ptr<RelatedOrigins> related_;
  std::shared_ptr<PasskeyAuthorizer> system_;
  bool busy_ = false;  // a system prompt is open; main queue only
};

}  // namespace vesk
