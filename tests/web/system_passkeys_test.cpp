/*
 * Sends passkey requests through SystemPasskeys and plays the system's part with a fake
 * authenticator. Each perform() puts up a sheet, which the fake stores in order; answer(i, ...)
 * then replies to the i-th one, and the page's JSON reply lands in answers. Only one request runs
 * at a time: a new one ends the one before it as cancelled, and replies from any other controller
 * are ignored. Errors other than a cancel are also written to the system log, which the tests
 * capture. The last test goes without the fake.
 */
#include "web/system_passkeys.hpp"

#include <gtest/gtest.h>

#include "base/main_queue.hpp"
#include "base/system_log.hpp"
#include "testing/manual_main_queue.hpp"
#include "testing/scoped_authenticator.hpp"
#include "testing/system_log_capture.hpp"
#include "web/passkey_rules.hpp"

namespace vesk {
namespace {

using nlohmann::json;

const std::string P = "id.passkey-site.test";

// The list given as fourth argument ends up as the assertion's credentials; in createRequest() the
// same argument holds the excluded ones.
PasskeyRequest getRequest() {
  return PasskeyRequest(PasskeyRequest::Kind::get, P, Bytes(32, 7), {Bytes{1, 2, 3}, Bytes{4}}, "required");
}

PasskeyRequest createRequest(std::vector<Bytes> excluded = {Bytes{4, 5}}) {
  // Round brackets matter in Bytes(32, 7): that is 32 bytes of value 7, where braces would make
  // two bytes, 32 and 7.
  PasskeyRequest request(PasskeyRequest::Kind::create, P, Bytes(32, 7), std::move(excluded), "discouraged");
  request.userID = {'u', 's', 'e', 'r'};
  request.userName = "owner";
  request.displayName = "Mira";
  return request;
}

// The domain is a parameter because a code has its meaning only within its domain; one case below
// sends 1001 from another.
AuthorizationError systemError(int code, std::string domain = AUTHORIZATION_ERROR_DOMAIN) {
  return AuthorizationError{std::move(domain), code, "The operation couldn't be completed."};
}

class SystemPasskeysTest : public ::testing::Test {
 protected:
  ScopedManualMainQueue scoped;
  ManualMainQueue& queue = scoped.queue();
  testing_only::ScopedSystemLogCapture log;
  testing_only::ScopedAuthenticator authenticator;
  std::shared_ptr<SystemPasskeys> system = std::make_shared<SystemPasskeys>(OSVersion{14, 4, 0});
  // Collects every reply instead of keeping the latest, so a request answered twice shows as an
  // extra entry.
  std::vector<json> answers;

  void perform(const PasskeyRequest& request, std::shared_ptr<PresentationAnchor> over = nullptr) {
    system->perform(request, std::move(over), [this](json answer) { answers.push_back(std::move(answer)); });
  }

  // Sheets stay stored for the whole test, so the index counts perform() calls from 0. at() throws
  // when no such sheet was shown instead of reading past the end.
  const AuthorizationRequest& sheetRequest(std::size_t index = 0) {
    return authenticator.sheets.at(index).controller->authorizationRequests().at(0);
  }
};

TEST_F(SystemPasskeysTest, AsksForAnAssertionWithTheRequestsValues) {
  perform(getRequest());
  ASSERT_EQ(authenticator.sheets.size(), 1u);
  EXPECT_EQ(authenticator.sheets[0].controller->authorizationRequests().size(), 1u);
  EXPECT_EQ(std::get<PlatformCredentialAssertionRequest>(sheetRequest()),
            (PlatformCredentialAssertionRequest{P, Bytes(32, 7), {Bytes{1, 2, 3}, Bytes{4}}, "required"}));
  // Showing the sheet isn't an answer: the page hears nothing until the system replies.
  EXPECT_TRUE(answers.empty());
}

TEST_F(SystemPasskeysTest, AsksForARegistrationWithoutAttestation) {
  perform(createRequest());
  auto registration = std::get<PlatformCredentialRegistrationRequest>(sheetRequest());
  EXPECT_EQ(registration.relyingPartyIdentifier, P);
  EXPECT_EQ(registration.challenge, Bytes(32, 7));
  EXPECT_EQ(registration.name, "owner");
  EXPECT_EQ(registration.userID, Bytes({'u', 's', 'e', 'r'}));
  EXPECT_EQ(registration.displayName, "Mira");
  EXPECT_EQ(registration.userVerificationPreference, "discouraged");
  EXPECT_EQ(registration.attestationPreference, "none");
  EXPECT_EQ(registration.excludedCredentials, std::vector<Bytes>{Bytes({4, 5})});
}

TEST_F(SystemPasskeysTest, PassesExcludedCredentialsOnlyFrom14Point4) {
  struct Case {
    OSVersion version;
    std::vector<Bytes> excluded;
    // Nullopt means the list was not handed over at all; an empty list means it was, with nothing
    // in it. From 14.4 a request without exclusions still gives the empty list, while 14.3.9 gives
    // nullopt even with one credential to exclude.
    std::optional<std::vector<Bytes>> expected;
  };
  const std::vector<Case> cases = {
      {{14, 4, 0}, {Bytes{4, 5}}, std::vector<Bytes>{Bytes{4, 5}}},
      {{14, 4, 0}, {}, std::vector<Bytes>{}},
      {{15, 0, 0}, {Bytes{4, 5}}, std::vector<Bytes>{Bytes{4, 5}}},
      {{14, 3, 9}, {Bytes{4, 5}}, std::nullopt},
      {{13, 9, 0}, {}, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each case gets a fresh object for its version, but the authenticator keeps collecting
    // sheets, so case i is found at index i.
    system = std::make_shared<SystemPasskeys>(cases[i].version);
    perform(createRequest(cases[i].excluded));
    EXPECT_EQ(std::get<PlatformCredentialRegistrationRequest>(sheetRequest(i)).excludedCredentials, cases[i].expected)
        << cases[i].version.major << "." << cases[i].version.minor;
  }
}

TEST_F(SystemPasskeysTest, TurnsTheSystemsCredentialsIntoThePagesAnswers) {
  perform(getRequest());
  authenticator.answer(0,
                       Authorization(PlatformCredentialAssertion{{1}, Bytes{2}, {3}, Bytes{0xFF, 0xFE}, std::nullopt}));
  perform(createRequest());
  authenticator.answer(1, Authorization(PlatformCredentialRegistration{{1}, Bytes{2}, {3}}));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0],
            json({{"ok", true}, {"credential", PasskeyRules::assertion({1}, {2}, {3}, {0xFF, 0xFE}, std::nullopt)}}));
  // The assertion above ends in nullopt. That value alone may be absent without spoiling the
  // answer, and the page then sees null as its userHandle.
  EXPECT_EQ(answers[0]["credential"]["response"]["userHandle"], nullptr);
  EXPECT_EQ(answers[1], json({{"ok", true}, {"credential", PasskeyRules::registration({1}, {2}, {3})}}));
  EXPECT_TRUE(log.lines().empty());
}

// A foreign kind of credential, a registration without its second value, and assertions without
// their second or fourth all get one same failure, so the page never receives a half-filled
// credential.
TEST_F(SystemPasskeysTest, RefusesAnswersThatAreNoPasskeys) {
  const std::vector<Authorization> answersOfOtherKinds = {
      OtherCredential{},
      PlatformCredentialRegistration{{1}, std::nullopt, {3}},
      PlatformCredentialAssertion{{1}, std::nullopt, {3}, Bytes{4}, std::nullopt},
      PlatformCredentialAssertion{{1}, Bytes{2}, {3}, std::nullopt, std::nullopt},
  };
  for (std::size_t i = 0; i < answersOfOtherKinds.size(); ++i) {
    perform(getRequest());
    authenticator.answer(i, answersOfOtherKinds[i]);
  }
  ASSERT_EQ(answers.size(), answersOfOtherKinds.size());
  for (const auto& answer : answers) {
    EXPECT_EQ(answer, PasskeyFailure("failed", "the system's answer wasn't a passkey's").reply());
  }
}

// Codes 1003 and 1004 become "unavailable", 1006 "excluded" and 1002 "failed", each with the
// system's own description. A 1001 in the authorization domain is the exception: its text is
// replaced by "cancelled" and nothing is logged.
TEST_F(SystemPasskeysTest, PutsTheSystemsErrorsInThePagesWordsAndLogsAllButACancel) {
  struct Case {
    AuthorizationError error;
    PasskeyRequest request;
    json answer;
    std::optional<std::string> logged;
  };
  const std::string description = "The operation couldn't be completed.";
  const std::vector<Case> cases = {
      {systemError(1001), getRequest(), PasskeyFailure("cancelled", "cancelled").reply(), std::nullopt},
      {systemError(1003), getRequest(), PasskeyFailure("unavailable", description).reply(),
       "Vesk: passkey (get) failed: AuthorizationErrorDomain 1003 " + description},
      {systemError(1004), createRequest(), PasskeyFailure("unavailable", description).reply(),
       "Vesk: passkey (create) failed: AuthorizationErrorDomain 1004 " + description},
      {systemError(1006), createRequest(), PasskeyFailure("excluded", description).reply(),
       "Vesk: passkey (create) failed: AuthorizationErrorDomain 1006 " + description},
      {systemError(1002), getRequest(), PasskeyFailure("failed", description).reply(),
       "Vesk: passkey (get) failed: AuthorizationErrorDomain 1002 " + description},
      // Another domain's 1001 is no cancel: answered as 1000, logged as it came.
      {systemError(1001, "OtherDomain"), getRequest(), PasskeyFailure("failed", description).reply(),
       "Vesk: passkey (get) failed: OtherDomain 1001 " + description},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A new capture for each case, so that lines() holds this case's output alone and not that of
    // the cases before.
    testing_only::ScopedSystemLogCapture capture;
    perform(cases[i].request);
    authenticator.answer(i, cases[i].error);
    // Stops the test if a reply is lacking or doubled, since answers[i] would otherwise be out of
    // range or belong to another case.
    ASSERT_EQ(answers.size(), i + 1);
    EXPECT_EQ(answers[i], cases[i].answer) << i;
    auto expected = cases[i].logged ? std::vector<std::string>{*cases[i].logged} : std::vector<std::string>();
    EXPECT_EQ(capture.lines(), expected) << i;
  }
}

TEST_F(SystemPasskeysTest, IgnoresAnswersOfAnotherController) {
  perform(getRequest());
  // Stands for a controller that perform() didn't make. Its calls go straight to the delegate
  // methods, and neither its error nor its credential may end the running request or reach the
  // log.
  auto stranger = std::make_shared<AuthorizationController>(std::vector<AuthorizationRequest>{});
  system->authorizationController(*stranger, systemError(1004));
  system->authorizationController(*stranger, Authorization(OtherCredential{}));
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(log.lines().empty());
  // The running request is still the one the real answer completes, once.
  authenticator.answer(0, systemError(1001));
  // The first reply ended the request, so the same controller replying again finds nothing to
  // complete, and answers keeps one entry.
  authenticator.answer(0, systemError(1001));
  EXPECT_EQ(answers, std::vector<json>{PasskeyFailure("cancelled", "cancelled").reply()});
}

TEST_F(SystemPasskeysTest, AnswersAnEarlierRequestAsCancelledWhenANewOneStarts) {
  perform(getRequest());
  perform(createRequest());
  // The earlier page is told during the second perform() call itself, with no reply from either
  // sheet and no draining of the queue.
  ASSERT_EQ(answers, std::vector<json>{PasskeyFailure("cancelled", "cancelled").reply()});
  // The first sheet's late answer is not the running request's any more.
  authenticator.answer(0, Authorization(PlatformCredentialAssertion{{1}, Bytes{2}, {3}, Bytes{4}, std::nullopt}));
  EXPECT_EQ(answers.size(), 1u);
  // Dropping the late reply must not disturb the newer request, which still gets its own answer
  // from the second sheet.
  authenticator.answer(1, Authorization(PlatformCredentialRegistration{{1}, Bytes{2}, {3}}));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1]["ok"], true);
}

TEST_F(SystemPasskeysTest, ShowsTheSheetOverTheGivenWindowOrANewOneOnceItClosed) {
  auto window = std::make_shared<PresentationAnchor>();
  perform(getRequest(), window);
  EXPECT_EQ(authenticator.sheets.at(0).anchor.lock(), window);
  auto& controller = *authenticator.sheets.at(0).controller;
  EXPECT_EQ(system->presentationAnchor(controller), window);
  std::weak_ptr<PresentationAnchor> weak = window;
  // Drops the last strong reference. Had the passkey object or the fake kept one, the window would
  // live on after closing.
  window.reset();
  EXPECT_TRUE(weak.expired()) << "the anchor is held weakly";
  // The system needs some window to show its sheet over, so a lost anchor must be replaced and not
  // returned as null.
  auto replacement = system->presentationAnchor(controller);
  EXPECT_NE(replacement, nullptr);
}

TEST_F(SystemPasskeysTest, AnswersOnTheMainQueueWhenTheSystemRespondsAtOnce) {
  // Makes the fake reply while perform() is still running, instead of waiting for a call to
  // answer().
  authenticator.respond = [](const AuthorizationController&) -> std::optional<AuthorizationResult> {
    return AuthorizationResult(systemError(1001));
  };
  perform(getRequest());
  // The caller must not get its callback before perform() has returned, so the reply waits in the
  // main queue until it is drained.
  EXPECT_TRUE(answers.empty());
  queue.drain();
  EXPECT_EQ(answers, std::vector<json>{PasskeyFailure("cancelled", "cancelled").reply()});
}

// With no fake installed the request still ends properly: the lack of an authenticator travels the
// same road as a system error, so it is both answered as "unavailable" and logged as 1003.
TEST(SystemPasskeysOnLinux, AnswersThatNoAuthenticatorIsThere) {
  ScopedManualMainQueue scoped;
  testing_only::ScopedSystemLogCapture log;
  auto system = std::make_shared<SystemPasskeys>();
  std::vector<json> answers;
  system->perform(getRequest(), nullptr, [&](json answer) { answers.push_back(answer); });
  scoped.queue().drain();
  EXPECT_EQ(answers, std::vector<json>{PasskeyFailure("unavailable", NO_PLATFORM_AUTHENTICATOR).reply()});
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Vesk: passkey (get) failed: AuthorizationErrorDomain 1003 " +
                                                  std::string(NO_PLATFORM_AUTHENTICATOR)});
}

}  // namespace
}  // namespace vesk
