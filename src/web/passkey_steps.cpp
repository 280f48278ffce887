/*
 * Answers the page's passkey messages, from first check to final reply. A message passes
 * userContentController, which tests the sender, then step, which reads the request and matches
 * its rpId with the app's domains, then judgeFrame on the main queue, and ends in perform or
 * refuse. busy_ spans that last stretch: step sets it once a request is accepted, and only refuse
 * or the authorizer's callback clears it, so a new path out of judgeFrame must clear it too.
 */
#include "web/passkey_steps.hpp"

#include <algorithm>

#include "base/main_queue.hpp"
#include "base/system_log.hpp"
#include "web/passkey_rules.hpp"
#include "web/system_passkeys.hpp"

namespace vesk {
namespace {

nlohmann::json failed(const char* error, const std::string& message) { return PasskeyFailure(error, message).reply(); }

std::string cannotUse(const char* who, const std::string& rpId) {
  return std::string(who) + " can't use " + rpId + "'s passkeys";
}

}  // namespace

// A null argument gets a default. Without a domains function the list is empty, so no get or
// create step gets past the domain check.
PasskeySteps::PasskeySteps(Domains domains, std::shared_ptr<RelatedOrigins> related,
                           std::shared_ptr<PasskeyAuthorizer> system)
    : domains_(domains ? std::move(domains) : Domains([] { return std::vector<std::string>(); })),
      related_(related ? std::move(related) : std::make_shared<RelatedOrigins>()),
      system_(system ? std::move(system) : std::make_shared<SystemPasskeys>()) {}

void PasskeySteps::userContentController(UserContentController&, const ScriptMessage& message, ScriptReply reply) {
  // Failures travel as ordinary values with "ok" false; the reply's second argument stays empty.
  auto answer = [reply = std::move(reply)](nlohmann::json value) { reply(std::move(value), std::nullopt); };
  if (!allowed || !allowed(message)) return answer(failed("refused", "not the app's own page"));
  // A frame that cannot be told is no frame the rules could let in.
  if (!message.frameInfo || !message.frameInfo->securityOrigin) {
    return answer(failed("refused", "not the app's own page"));
  }
  const auto& origin = *message.frameInfo->securityOrigin;
  step(message.body, origin.protocol, origin.host, origin.port, std::move(answer));
}

void PasskeySteps::step(const nlohmann::json& body, const std::string& scheme, const std::string& host, int port,
                        Done done) {
  auto kind = body.is_object() ? body.find("kind") : body.end();
  if (!body.is_object() || kind == body.end() || !kind->is_string()) {
    return done(failed("failed", "not a passkey step"));
  }
  const auto& kindText = kind->get_ref<const std::string&>();
  // Answered before the options and busy_ are looked at, so it works while a prompt is open.
  if (kindText == "domains") return done({{"ok", true}, {"domains", domains_()}});

  auto options = body.find("options");
  if (options == body.end() || !options->is_object()) return done(failed("failed", "no options"));
  auto read = PasskeyRules::request(kindText, *options);
  if (auto failure = std::get_if<PasskeyFailure>(&read)) return done(failure->reply());
  auto request = std::get<PasskeyRequest>(std::move(read));

  auto domains = domains_();
  // An exact comparison: the rpId is already lower-cased, so the domains must be lower case to
  // match.
  if (std::find(domains.begin(), domains.end(), request.rpId) == domains.end()) {
    return done(failed("unavailable", cannotUse("this app", request.rpId)));
  }
  if (busy_) return done(failed("busy", "a passkey prompt is already open"));
  // Set before anything can run in between: one prompt per window at a time.
  busy_ = true;
  // The task owns copies of all it needs and a reference to this object, which must therefore be
  // held by a shared_ptr.
  mainQueue().post([self = shared_from_this(), request = std::move(request), scheme, host, port,
                    done = std::move(done)] { self->judgeFrame(request, scheme, host, port, done); });
}

void PasskeySteps::judgeFrame(const PasskeyRequest& request, const std::string& scheme, const std::string& host,
                              int port, const Done& done) {
  // Tried with no related origins first, so the relying party's own hosts need no lookup.
  if (PasskeyRules::frameMay(scheme, host, port, request.rpId, {})) return perform(request, done);
  related_->of(request.rpId,
               [self = shared_from_this(), request, scheme, host, port, done](std::vector<std::string> related) {
                 if (PasskeyRules::frameMay(scheme, host, port, request.rpId, related))
                   return self->perform(request, done);
                 self->refuse(request, scheme, host, done);
               });
}

void PasskeySteps::refuse(const PasskeyRequest& request, const std::string& scheme, const std::string& host,
                          const Done& done) {
  busy_ = false;
  systemLog("a passkey step for " + request.rpId + " from " + scheme + "://" + host + " refused");
  done(failed("refused", cannotUse("this frame", request.rpId)));
}

void PasskeySteps::perform(const PasskeyRequest& request, const Done& done) {
  auto window = anchor ? anchor() : nullptr;
  system_->perform(request, window, [self = shared_from_this(), done](nlohmann::json answer) {
    // Cleared before the answer goes out, so a request made in response to it isn't turned away as
    // busy.
    self->busy_ = false;
    done(std::move(answer));
  });
}

}  // namespace vesk
