/*
 * Follows a passkey step from its message body to its one answer, over a fake authorizer, fake
 * documents and a main queue run by hand. A step is checked for its shape, options and rules, then
 * against the build's domains, an open prompt and the frame's origin, in that order, before the
 * authorizer sees it. The tests read the authorizer's calls, the documents asked for and
 * domainsAsked to tell how far a step got. Steps do their work on the queue, so a test must run it
 * before reading an answer. The second fixture sends steps as script messages through a weak
 * forwarder, which adds the gate and the case of a bridge already released.
 */
#include "web/passkey_steps.hpp"

#include <gtest/gtest.h>

#include "base/main_queue.hpp"
#include "base/system_log.hpp"
#include "platform/web/user_content_controller.hpp"
#include "testing/manual_main_queue.hpp"
#include "testing/system_log_capture.hpp"
#include "web/passkey_fakes.hpp"
#include "web/passkey_rules.hpp"
#include "web/weak_passkey_steps.hpp"

namespace vesk {
namespace {

using nlohmann::json;
using test::FakeAuthorizer;
using test::FakeDocuments;

// V is built from H, and globals in one source file are initialized in the order they are defined,
// so H has to stay above it. V's host lies outside P's domain, so a frame there can use P's
// passkeys through a related origins document but not by its name.
const std::string H = "vesk.example";
const std::string V = "https://vault." + H;
const std::string P = "id.passkey-site.test";

// What the fake authorizer replies on success. Tests compare it whole, which shows that the reply
// isn't altered on its way to the page.
const json OK = {{"ok", true}, {"credential", {{"id", "AQ"}}}};

// Builds the expected answer with the same reply method as the real code, so these tests pin the
// error code and the message, not the layout of the reply.
json failure(const char* error, const std::string& message) { return PasskeyFailure(error, message).reply(); }

// A get step that passes the rules. Tests of a single rule start from it and spoil one part, so
// the part they spoil is what fails.
json getBody(const std::string& rpId = P) {
  return {{"kind", "get"}, {"options", {{"rpId", rpId}, {"challenge", PasskeyRules::b64u(Bytes(32, 7))}}}};
}

// Names the relying party in an rp object, where a get step has a plain rpId, and adds the user
// that the rules require for a new credential.
json createBody() {
  return {{"kind", "create"},
          {"options",
           {{"rp", {{"id", P}}},
            {"user", {{"id", "dXNlcg"}, {"name", "owner"}}},
            {"challenge", PasskeyRules::b64u(Bytes(32, 7))}}}};
}

// One window's bridge over a fake authorizer and fake documents, on the manual queue.
class PasskeyStepsTest : public ::testing::Test {
 protected:
  // The fake keeps every completion, and each holds the bridge that holds the fake.
  ~PasskeyStepsTest() override { authorizer->calls.clear(); }

  // Members are built in this order and destroyed in reverse. The queue comes first because the
  // clock below reads it, and steps comes last because it takes the related origins and the
  // authorizer.
  ScopedManualMainQueue scoped;
  ManualMainQueue& queue = scoped.queue();
  testing_only::ScopedSystemLogCapture log;
  std::vector<std::string> domains = {P};
  int domainsAsked = 0;
  std::shared_ptr<FakeAuthorizer> authorizer = std::make_shared<FakeAuthorizer>();
  FakeDocuments documents;
  // The cache takes its time from the manual queue, so advancing the queue ages its entries
  // without waiting.
  std::shared_ptr<RelatedOrigins> related =
      std::make_shared<RelatedOrigins>(documents.fetch(), [this] { return queue.now(); });
  // The domains are read through a callback, so a test can change them between steps and count how
  // often they are asked for.
  std::shared_ptr<PasskeySteps> steps = std::make_shared<PasskeySteps>(
      [this] {
        ++domainsAsked;
        return domains;
      },
      related, authorizer);

  // A step whose answer lands in the returned slot.
  std::shared_ptr<std::optional<json>> send(const json& body, const std::string& scheme = "https",
                                            const std::string& host = P, int port = 0) {
    // The answer can come long after this function has returned, so the callback shares ownership
    // of the slot.
    auto slot = std::make_shared<std::optional<json>>();
    steps->step(body, scheme, host, port, [slot](json answer) {
      // A step must be answered once. A second answer is reported here and would otherwise
      // silently replace the first.
      EXPECT_FALSE(slot->has_value()) << "answered twice";
      *slot = std::move(answer);
    });
    return slot;
  }

  // Sends and waits (through any fetch) for the answer.
  json answer(const json& body, const std::string& scheme = "https", const std::string& host = P, int port = 0) {
    auto slot = send(body, scheme, host, port);
    EXPECT_TRUE(queue.runUntil([&] { return slot->has_value(); })) << "no answer";
    // If no answer came, that has been reported above, and a null value is returned instead of
    // dereferencing an empty slot.
    return slot->value_or(json());
  }

  // Sends a step that must reach the authorizer, and leaves its prompt open.
  void openPrompt() {
    // Needs answerAtOnce to be unset, or the step would be answered at once and the last check
    // here would fail. A failed ASSERT leaves this helper but not the test that called it.
    auto before = authorizer->calls.size();
    auto slot = send(getBody());
    ASSERT_TRUE(queue.runUntil([&] { return authorizer->calls.size() > before; }));
    ASSERT_FALSE(slot->has_value());
  }
};

TEST_F(PasskeyStepsTest, RefusesBodiesThatAreNoPasskeyStep) {
  // The array holds a complete get step, so it is refused for its outer shape alone. The last body
  // has valid options but no kind.
  for (json body : {json("get"), json(nullptr), json(7), json::array({getBody()}), json::object(), json({{"kind", 1}}),
                    json({{"kind", nullptr}}), json({{"options", getBody()["options"]}})}) {
    EXPECT_EQ(answer(body), failure("failed", "not a passkey step")) << body.dump();
  }
  EXPECT_EQ(domainsAsked, 0);
}

TEST_F(PasskeyStepsTest, AnswersTheDomainsAskedAnewEachTime) {
  EXPECT_EQ(answer({{"kind", "domains"}}), json({{"ok", true}, {"domains", {P}}}));
  domains = {};
  // The domains kind doesn't look at options, so a 7 there does no harm. An empty list has to
  // reach the page as an array, not as null.
  EXPECT_EQ(answer({{"kind", "domains"}, {"options", 7}}), json({{"ok", true}, {"domains", json::array()}}));
  EXPECT_EQ(domainsAsked, 2);
  EXPECT_TRUE(authorizer->calls.empty());
}

TEST_F(PasskeyStepsTest, NeedsOptionsBeforeTheRules) {
  for (json body : {json({{"kind", "get"}}), json({{"kind", "get"}, {"options", nullptr}}),
                    json({{"kind", "create"}, {"options", "x"}}), json({{"kind", "get"}, {"options", json::array()}}),
                    json({{"kind", "sign"}})}) {
    EXPECT_EQ(answer(body), failure("failed", "no options")) << body.dump();
  }
  // Without options, the unknown kind above got the answer about options; with them, it is refused
  // for its kind. A kind that isn't a string at all is refused before either.
  EXPECT_EQ(answer({{"kind", "sign"}, {"options", json::object()}}), failure("failed", "not a passkey step"));
}

TEST_F(PasskeyStepsTest, PassesTheRulesFailuresOn) {
  json body = getBody();
  body["options"].erase("challenge");
  EXPECT_EQ(answer(body), failure("failed", "no challenge"));
  body = createBody();
  body["options"]["user"]["name"] = "";
  EXPECT_EQ(answer(body), failure("failed", "no rp or user"));
  // The rules are applied before the build's domains are asked for, so a malformed step never gets
  // that far.
  EXPECT_EQ(domainsAsked, 0);
}

TEST_F(PasskeyStepsTest, RefusesRelyingPartiesOutsideThisBuildsDomains) {
  EXPECT_EQ(answer(getBody("other.test")), failure("unavailable", "this app can't use other.test's passkeys"));
  // The rules lower-case the rp id before it is compared.
  authorizer->answerAtOnce = OK;
  EXPECT_EQ(answer(getBody("ID.Passkey-Site.Test")), OK);
  // Forgets the accepted call, so that the empty list at the end proves the steps after this point
  // never reached the authorizer.
  authorizer->calls.clear();
  // A build without domains (no entitlement) answers every step so.
  domains = {};
  EXPECT_EQ(answer(getBody()), failure("unavailable", "this app can't use " + P + "'s passkeys"));
  EXPECT_EQ(answer(createBody()), failure("unavailable", "this app can't use " + P + "'s passkeys"));
  EXPECT_TRUE(authorizer->calls.empty());
  // The domain check comes before any lookup of related origins, so a refused relying party causes
  // no fetch.
  EXPECT_TRUE(documents.asked().empty());
}

TEST_F(PasskeyStepsTest, RunsOnePromptAtATime) {
  openPrompt();
  EXPECT_EQ(answer(getBody()), failure("busy", "a passkey prompt is already open"));
  EXPECT_EQ(answer(createBody()), failure("busy", "a passkey prompt is already open"));
  // The checks before the busy one still answer as themselves.
  EXPECT_EQ(answer({{"kind", "domains"}}), json({{"ok", true}, {"domains", {P}}}));
  EXPECT_EQ(answer(getBody("other.test")), failure("unavailable", "this app can't use other.test's passkeys"));
  EXPECT_EQ(answer({{"kind", "get"}}), failure("failed", "no options"));
  // Just the call of the open prompt: none of the steps sent after it got through.
  ASSERT_EQ(authorizer->calls.size(), 1u);
}

TEST_F(PasskeyStepsTest, ClearsBusyWhenTheAuthorizerAnswersWhateverItSays) {
  // Each round can reach the authorizer only if the round before it cleared the busy state, so the
  // loop tests that for a success, a cancellation and a failure.
  for (json reply : {OK, failure("cancelled", "cancelled"), failure("failed", "no key")}) {
    auto before = authorizer->calls.size();
    auto slot = send(getBody());
    ASSERT_TRUE(queue.runUntil([&] { return authorizer->calls.size() > before; }));
    // Answered calls stay in the list, so the newest one has the index that was the size before.
    // The answer is there as soon as this returns, without running the queue.
    authorizer->answer(before, reply);
    ASSERT_TRUE(slot->has_value());
    EXPECT_EQ(**slot, reply) << "the answer reaches the page unchanged";
  }
  EXPECT_EQ(authorizer->calls.size(), 3u);
}

TEST_F(PasskeyStepsTest, IsNoLongerBusyWhenThePageGetsItsAnswer) {
  authorizer->answerAtOnce = OK;
  std::shared_ptr<std::optional<json>> second;
  steps->step(getBody(), "https", P, 0, [&](json answer) {
    EXPECT_EQ(answer, OK);
    // Sends the next step from inside the callback of the first. Busy therefore has to be cleared
    // before the answer is handed over; cleared afterwards, this step would be refused.
    second = send(getBody());
  });
  // The pointer is null until the first answer arrives, so it is tested before the slot behind it.
  ASSERT_TRUE(queue.runUntil([&] { return second && second->has_value(); }));
  EXPECT_EQ(**second, OK);
  EXPECT_EQ(authorizer->calls.size(), 2u);
}

// Over https, the relying party's host and hosts below it are let in on any of these ports,
// without asking for a document.
TEST_F(PasskeyStepsTest, LetsTheRelyingPartysOwnHostAndSubdomainsInWithoutAFetch) {
  authorizer->answerAtOnce = OK;
  EXPECT_EQ(answer(getBody(), "https", P, 0), OK);
  EXPECT_EQ(answer(getBody(), "https", "a." + P, 8443), OK);
  EXPECT_EQ(answer(createBody(), "https", "x.y." + P, 443), OK);
  EXPECT_TRUE(documents.asked().empty());
  ASSERT_EQ(authorizer->calls.size(), 3u);
  EXPECT_EQ(authorizer->calls[2].request.kind, PasskeyRequest::Kind::create);
  EXPECT_EQ(authorizer->calls[2].request.userName, "owner");
}

TEST_F(PasskeyStepsTest, LetsARelatedOriginInAfterOneFetchAndCachesIt) {
  authorizer->answerAtOnce = OK;
  documents.set(P, json({{"origins", {V}}}).dump());
  EXPECT_EQ(answer(getBody(), "https", "vault." + H, 0), OK);
  EXPECT_EQ(documents.asked(), std::vector<std::string>{P});
  // Port 443 and port 0 name the same https origin, so this frame matches the entry without a
  // port.
  EXPECT_EQ(answer(getBody(), "https", "vault." + H, 443), OK);
  EXPECT_EQ(documents.asked().size(), 1u) << "a second step within the hour does not fetch again";

  // The port is part of the origin; the cached list still decides.
  EXPECT_EQ(answer(getBody(), "https", "vault." + H, 8443),
            failure("refused", "this frame can't use " + P + "'s passkeys"));
  EXPECT_EQ(documents.asked().size(), 1u);

  // One second past the hour. The changed document takes effect because the cached list has
  // expired, and the frame accepted before is now refused.
  queue.advance(std::chrono::seconds(3601));
  documents.set(P, json({{"origins", json::array()}}).dump());
  EXPECT_EQ(answer(getBody(), "https", "vault." + H, 0),
            failure("refused", "this frame can't use " + P + "'s passkeys"));
  EXPECT_EQ(documents.asked().size(), 2u) << "the hour is over";
}

TEST_F(PasskeyStepsTest, RefusesAFrameTheDocumentDoesNotListAndLogsIt) {
  documents.set(P, json({{"origins", {V}}}).dump());
  EXPECT_EQ(answer(getBody(), "HTTPS", "App.Other.Test", 8443),
            failure("refused", "this frame can't use " + P + "'s passkeys"));
  // The line names scheme and host as the frame gave them, in their own case, and leaves out the
  // port.
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"Vesk: a passkey step for " + P + " from HTTPS://App.Other.Test refused"});
  EXPECT_TRUE(authorizer->calls.empty());
  // The refusal cleared busy: the next step reaches the authorizer.
  authorizer->answerAtOnce = OK;
  EXPECT_EQ(answer(getBody()), OK);
}

// No document is set for P, so the lookup finds nothing and each frame is refused. The look-alike
// host ends in P but has no dot before it, so comparing endings alone would let it in.
TEST_F(PasskeyStepsTest, LooksUpRelatedOriginsBeforeRefusingAnyOtherFrame) {
  const std::vector<std::tuple<std::string, std::string, int>> frames = {
      {"http", P, 0},            // plain http on the rp id's own host
      {"https", "", 0},          // an opaque origin
      {"", "", 0},               // no origin at all
      {"file", P, 0},            // not a web origin
      {"https", "evil" + P, 0},  // a look-alike name
      {"https", "::1", 8443},    // an IPv6 host
  };
  for (const auto& [scheme, host, port] : frames) {
    EXPECT_EQ(answer(getBody(), scheme, host, port), failure("refused", "this frame can't use " + P + "'s passkeys"))
        << scheme << "://" << host;
  }
  // One fetch that found nothing, then the minute's cache.
  EXPECT_EQ(documents.asked(), std::vector<std::string>{P});
  // The cache spares the fetches, not the log: each refusal leaves its own line.
  EXPECT_EQ(log.lines().size(), frames.size());
  EXPECT_TRUE(authorizer->calls.empty());
}

TEST_F(PasskeyStepsTest, RetriesAFailedFetchOnlyAfterAMinute) {
  EXPECT_EQ(answer(getBody(), "https", "vault." + H), failure("refused", "this frame can't use " + P + "'s passkeys"));
  documents.set(P, json({{"origins", {V}}}).dump());
  // A failed fetch is remembered for a minute, a found list for an hour. At 59 seconds the new
  // document isn't seen yet; two seconds later, at 61, it is fetched and the frame is let in.
  queue.advance(std::chrono::seconds(59));
  EXPECT_EQ(answer(getBody(), "https", "vault." + H)["error"], "refused");
  EXPECT_EQ(documents.asked().size(), 1u);
  queue.advance(std::chrono::seconds(2));
  authorizer->answerAtOnce = OK;
  EXPECT_EQ(answer(getBody(), "https", "vault." + H), OK);
  EXPECT_EQ(documents.asked().size(), 2u);
}

// Busy is set before the fetch starts, not when the prompt opens. Otherwise a second step could
// pass the check during the fetch, and two prompts would follow.
TEST_F(PasskeyStepsTest, KeepsBusyWhileTheRelatedOriginsAreFetched) {
  documents.set(P, json({{"origins", {V}}}).dump());
  auto first = send(getBody(), "https", "vault." + H);
  // Before the fetch returns, the window is busy already.
  EXPECT_EQ(answer(getBody()), failure("busy", "a passkey prompt is already open"));
  ASSERT_TRUE(queue.runUntil([&] { return authorizer->calls.size() == 1; }));
  // Index 0 is the first step, since the refused one made no call.
  authorizer->answer(0, OK);
  EXPECT_EQ(**first, OK);
}

TEST_F(PasskeyStepsTest, HandsTheAuthorizerTheWindowAnchorGivesAtThatMoment) {
  auto window = std::make_shared<PresentationAnchor>();
  // Captures the variable by reference, so assigning a new window below changes what the next step
  // is given. A bridge that asked once and kept the result would fail the comparisons.
  steps->anchor = [&] { return window; };
  authorizer->answerAtOnce = OK;
  answer(getBody());
  window = std::make_shared<PresentationAnchor>();
  answer(getBody());
  // Without an anchor callback, the step still runs and the authorizer gets a null window.
  steps->anchor = nullptr;
  answer(getBody());
  ASSERT_EQ(authorizer->calls.size(), 3u);
  EXPECT_NE(authorizer->calls[0].over, nullptr);
  EXPECT_EQ(authorizer->calls[1].over, window);
  EXPECT_NE(authorizer->calls[0].over, authorizer->calls[1].over);
  EXPECT_EQ(authorizer->calls[2].over, nullptr);
  EXPECT_EQ(authorizer->calls[0].request, std::get<PasskeyRequest>(PasskeyRules::request("get", getBody()["options"])));
}

// Even an authorizer that answers at once isn't called from within step: the work waits on the
// queue, so a caller never gets its answer before its own call has returned.
TEST_F(PasskeyStepsTest, StartsNothingBeforeTheStepReturns) {
  authorizer->answerAtOnce = OK;
  auto slot = send(getBody());
  EXPECT_TRUE(authorizer->calls.empty());
  EXPECT_FALSE(slot->has_value());
  queue.drain();
  EXPECT_EQ(**slot, OK);
}

TEST_F(PasskeyStepsTest, AnOpenPromptStillAnswersAfterTheWindowWentAway) {
  auto slot = send(getBody());
  // Takes the step as far as the authorizer, whose pending completion now holds the bridge.
  queue.drain();
  ASSERT_EQ(authorizer->calls.size(), 1u);
  std::weak_ptr<PasskeySteps> gone = steps;
  steps.reset();
  EXPECT_FALSE(gone.expired()) << "the running step holds its bridge";
  authorizer->answer(0, OK);
  EXPECT_EQ(**slot, OK);
  // Dropping the completion releases the last owner, which shows that nothing else kept the bridge
  // alive.
  authorizer->calls.clear();
  EXPECT_TRUE(gone.expired());
}

// Messages as the web view delivers them, through the window's weak forwarder.
class PasskeyMessagesTest : public PasskeyStepsTest {
 protected:
  UserContentController controller;
  int gateAsked = 0;
  bool gateOpen = true;

  void SetUp() override {
    // The gate lives on the bridge and counts its calls, so a test can tell a refusal at the gate
    // from one made without asking it.
    steps->allowed = [this](const ScriptMessage&) {
      ++gateAsked;
      return gateOpen;
    };
    // The controller owns the forwarder, and the forwarder holds the bridge weakly. Registering
    // the bridge itself would keep it alive as long as the controller.
    controller.addScriptMessageHandler(std::make_shared<WeakPasskeySteps>(steps), ContentWorld::page,
                                       PasskeyRules::handler);
  }

  // With the origin left out, the frame is the relying party's own host, which needs no fetch.
  // Passing std::nullopt gives a frame whose origin can't be told.
  static ScriptMessage message(json body, std::optional<SecurityOrigin> origin = SecurityOrigin{"https", P, 0}) {
    ScriptMessage out;
    out.name = PasskeyRules::handler;
    out.body = std::move(body);
    out.frameInfo = FrameInfo{true, std::move(origin)};
    return out;
  }

  std::pair<std::optional<json>, std::optional<std::string>> post(const ScriptMessage& message) {
    // The outer optional tells a message not yet answered from one answered with neither value nor
    // error. The callback writes to this local variable, so the queue is run here until the reply
    // has come.
    std::optional<std::pair<std::optional<json>, std::optional<std::string>>> reply;
    controller.post(ContentWorld::page, message, [&](std::optional<json> value, std::optional<std::string> error) {
      reply = {value, error};
    });
    EXPECT_TRUE(queue.runUntil([&] { return reply.has_value(); }));
    return reply.value_or(std::pair<std::optional<json>, std::optional<std::string>>());
  }
};

// In WebKit, an error in the reply rejects the page's promise. Failures are sent as values
// instead, so the page can read their code and message like any other answer.
TEST_F(PasskeyMessagesTest, AnswersEveryMessageWithAValueNeverAnError) {
  authorizer->answerAtOnce = OK;
  auto [value, error] = post(message(getBody()));
  EXPECT_EQ(value, OK);
  EXPECT_EQ(error, std::nullopt);
  std::tie(value, error) = post(message(json("nonsense")));
  EXPECT_EQ(value, failure("failed", "not a passkey step"));
  EXPECT_EQ(error, std::nullopt);
}

TEST_F(PasskeyMessagesTest, TakesTheFramesSecurityOrigin) {
  // The listed origin includes port 8443. The same host with port 0 means 443, so it is a
  // different origin and is refused.
  documents.set(P, json({{"origins", {"https://vault." + H + ":8443"}}}).dump());
  authorizer->answerAtOnce = OK;
  EXPECT_EQ(post(message(getBody(), SecurityOrigin{"https", "vault." + H, 8443})).first, OK);
  EXPECT_EQ(post(message(getBody(), SecurityOrigin{"https", "vault." + H, 0})).first,
            failure("refused", "this frame can't use " + P + "'s passkeys"));
}

// The gate comes before the body is looked at: even a body that is no step gets the gate's answer.
// No domains are asked for and nothing is logged, unlike a refusal for the frame's origin.
TEST_F(PasskeyMessagesTest, RefusesAtTheGateWithoutAnyOtherEffect) {
  gateOpen = false;
  for (json body : {getBody(), json({{"kind", "domains"}}), json("x")}) {
    EXPECT_EQ(post(message(body)).first, failure("refused", "not the app's own page"));
  }
  EXPECT_EQ(gateAsked, 3);
  EXPECT_EQ(domainsAsked, 0);
  EXPECT_TRUE(authorizer->calls.empty());
  EXPECT_TRUE(log.lines().empty());
}

// The gate is open here, so the refusal comes from the missing frame or the missing origin alone.
TEST_F(PasskeyMessagesTest, RefusesAMessageWhoseFrameCannotBeTold) {
  auto noFrame = message({{"kind", "domains"}});
  noFrame.frameInfo.reset();
  EXPECT_EQ(post(noFrame).first, failure("refused", "not the app's own page"));
  EXPECT_EQ(post(message({{"kind", "domains"}}, std::nullopt)).first, failure("refused", "not the app's own page"));
  EXPECT_EQ(domainsAsked, 0);
}

TEST_F(PasskeyMessagesTest, AnswersThatTheWindowIsGoneOnceItsBridgeIsReleased) {
  std::weak_ptr<PasskeySteps> gone = steps;
  steps.reset();
  EXPECT_TRUE(gone.expired()) << "the content controller does not keep the bridge";
  EXPECT_EQ(post(message(getBody())).first, failure("unavailable", "the window is gone"));
  // The gate went away with the bridge, so the forwarder has to answer by itself; the page still
  // gets a reply instead of waiting forever.
  EXPECT_EQ(gateAsked, 0);
}

}  // namespace
}  // namespace vesk
