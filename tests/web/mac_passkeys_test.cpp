#include "web/mac_passkeys.hpp"

#include <gtest/gtest.h>

#include "base/main_queue.hpp"
#include "base/system_log.hpp"
#include "platform/auth/authorization_controller.hpp"
#include "platform/entitlements.hpp"
#include "testing/manual_main_queue.hpp"
#include "testing/scoped_authenticator.hpp"
#include "testing/system_log_capture.hpp"
#include "web/passkey_rules.hpp"

namespace vesk {
namespace {

using nlohmann::json;

const std::string P = "id.passkey-site.test";
const char* ASSOCIATED_DOMAINS = "com.apple.developer.associated-domains";

TEST(MacPasskeysDomains, AreNoneWithoutTheEntitlement) { EXPECT_TRUE(MacPasskeys::domains().empty()); }

TEST(MacPasskeysDomains, AreTheEntitlementsPasskeyEntriesReadAnewEachTime) {
  {
    testing_only::ScopedEntitlements entitlements(
        json{{ASSOCIATED_DOMAINS,
              {"applinks:vesk.example", "webcredentials:" + P, "webcredentials:Dev.Test?mode=developer"}}});
    // The applinks entry is skipped. The last entry loses its prefix and its ?mode=developer and
    // is lower-cased, so Dev.Test becomes dev.test.
    EXPECT_EQ(MacPasskeys::domains(), (std::vector<std::string>{P, "dev.test"}));
  }
  EXPECT_TRUE(MacPasskeys::domains().empty());
}

// One entry of the wrong type voids the whole list: the good text beside the 7 is not kept.
TEST(MacPasskeysDomains, AreNoneWhenTheEntitlementIsNoListOfTexts) {
  for (json value : {json("webcredentials:" + P), json({{"0", "webcredentials:" + P}}),
                     json({"webcredentials:" + P, 7}), json(nullptr)}) {
    testing_only::ScopedEntitlements entitlements(json{{ASSOCIATED_DOMAINS, value}});
    EXPECT_TRUE(MacPasskeys::domains().empty()) << value.dump();
  }
  testing_only::ScopedEntitlements other(json{{"com.apple.security.app-sandbox", true}});
  EXPECT_TRUE(MacPasskeys::domains().empty());
}

// The page is given as https on host P with port 0. Without an answer the expectation fails and
// null comes back, so the caller's comparison fails too.
json run(PasskeySteps& steps, ManualMainQueue& queue, const json& body) {
  std::optional<json> answer;
  steps.step(body, "https", P, 0, [&](json value) { answer = value; });
  EXPECT_TRUE(queue.runUntil([&] { return answer.has_value(); }));
  return answer.value_or(json());
}

json getBody() {
  return {{"kind", "get"}, {"options", {{"rpId", P}, {"challenge", PasskeyRules::b64u(Bytes(32, 7))}}}};
}

TEST(MacPasskeysSteps, AnswerUnavailableOnABuildWithoutTheEntitlement) {
  ScopedManualMainQueue scoped;
  auto steps = MacPasskeys::steps();
  EXPECT_EQ(run(*steps, scoped.queue(), {{"kind", "domains"}}), json({{"ok", true}, {"domains", json::array()}}));
  // Asking for the domains succeeds with an empty list, but asking for a passkey is refused by
  // name.
  EXPECT_EQ(run(*steps, scoped.queue(), getBody()),
            PasskeyFailure("unavailable", "this app can't use " + P + "'s passkeys").reply());
}

TEST(MacPasskeysSteps, CarryARequestToTheSystemAuthenticator) {
  ScopedManualMainQueue scoped;
  testing_only::ScopedSystemLogCapture log;
  testing_only::ScopedEntitlements entitlements(json{{ASSOCIATED_DOMAINS, {"webcredentials:" + P}}});
  testing_only::ScopedAuthenticator authenticator;
  authenticator.respond = [](const AuthorizationController&) -> std::optional<AuthorizationResult> {
    // Five different byte values show a swapped field: each must come back in its own place in the
    // credential.
    return AuthorizationResult(Authorization(PlatformCredentialAssertion{{1}, Bytes{2}, {3}, Bytes{4}, Bytes{5}}));
  };
  auto steps = MacPasskeys::steps();
  // The sheet holds its anchor weakly, so the test keeps the window alive until the comparison.
  auto window = std::make_shared<PresentationAnchor>();
  steps->anchor = [window] { return window; };
  EXPECT_EQ(run(*steps, scoped.queue(), getBody()),
            json({{"ok", true}, {"credential", PasskeyRules::assertion({1}, {2}, {3}, {4}, Bytes{5})}}));
  ASSERT_EQ(authenticator.sheets.size(), 1u);
  EXPECT_EQ(authenticator.sheets[0].anchor.lock(), window);
  EXPECT_TRUE(log.lines().empty());
}

// The entitlement is there but no authenticator is installed, so the request passes the domain
// check and fails later, with one line in the system log.
TEST(MacPasskeysSteps, ReachNoAuthenticatorOnLinux) {
  ScopedManualMainQueue scoped;
  testing_only::ScopedSystemLogCapture log;
  testing_only::ScopedEntitlements entitlements(json{{ASSOCIATED_DOMAINS, {"webcredentials:" + P}}});
  auto steps = MacPasskeys::steps();
  EXPECT_EQ(run(*steps, scoped.queue(), getBody()), PasskeyFailure("unavailable", NO_PLATFORM_AUTHENTICATOR).reply());
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
}  // namespace vesk
