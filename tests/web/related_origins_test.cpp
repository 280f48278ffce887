/*
 * Tests the lookup of a relying party's related origins at three levels: the cache behind of(),
 * the HTTP read, and the default fetch that joins them. The cache tests use a fake document source
 * and a queue whose clock moves only by advance(), so an hour passes at once and asked() tells a
 * fetch from a cached answer. The read tests talk to a local FakeServer. Where the default fetch
 * is used, a scoped base sends it to that server instead of the relying party's host.
 */
#include "web/related_origins.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/main_queue.hpp"
#include "base/task_runner.hpp"
#include "support/fake_server.hpp"
#include "testing/manual_main_queue.hpp"
#include "web/passkey_fakes.hpp"

namespace vesk {
namespace {

using nlohmann::json;
using test::Answer;
using test::FakeServer;

const std::string P = "id.passkey-site.test";
const std::string WELL_KNOWN = "/.well-known/webauthn";

class RelatedOriginsCacheTest : public ::testing::Test {
 protected:
  // The order of these members matters: queue refers into scoped, and related is built on
  // documents and queue, so it must be made after them and destroyed before them.
  ScopedManualMainQueue scoped;
  ManualMainQueue& queue = scoped.queue();
  test::FakeDocuments documents;
  std::shared_ptr<RelatedOrigins> related =
      std::make_shared<RelatedOrigins>(documents.fetch(), [this] { return queue.now(); });

  // Turns the callback into a return value by running the queue until the answer is in. If none
  // comes, the placeholder text keeps that failure apart from a true empty list.
  std::vector<std::string> of(const std::string& rpId) {
    std::optional<std::vector<std::string>> origins;
    related->of(rpId, [&](std::vector<std::string> found) { origins = std::move(found); });
    EXPECT_TRUE(queue.runUntil([&] { return origins.has_value(); }));
    return origins.value_or(std::vector<std::string>{"no answer"});
  }
};

TEST_F(RelatedOriginsCacheTest, KeepsADocumentsOriginsForAnHour) {
  documents.set(P, R"({"origins": ["https://vault.vesk.example", "https://B.test:8443/"]})");
  // Origins come back in normal form: the host in lower case and the closing slash gone, but the
  // unusual port kept.
  const std::vector<std::string> expected = {"https://vault.vesk.example", "https://b.test:8443"};
  EXPECT_EQ(of(P), expected);
  documents.set(P, R"({"origins": []})");
  // The limit is exact: at 3599 seconds the first document still answers, and at 3600 the changed
  // one is fetched.
  queue.advance(std::chrono::seconds(3599));
  EXPECT_EQ(of(P), expected);
  EXPECT_EQ(documents.asked().size(), 1u);
  queue.advance(std::chrono::seconds(1));
  EXPECT_EQ(of(P), std::vector<std::string>());
  EXPECT_EQ(documents.asked().size(), 2u);
}

// No document is set for P at first, and that failure is cached too, but only for 60 seconds: at
// 59 the empty answer stands, at 60 the source is asked again.
TEST_F(RelatedOriginsCacheTest, RetriesAMissingDocumentAfterAMinute) {
  EXPECT_EQ(of(P), std::vector<std::string>());
  documents.set(P, R"({"origins": ["https://a.test"]})");
  queue.advance(std::chrono::seconds(59));
  EXPECT_EQ(of(P), std::vector<std::string>());
  queue.advance(std::chrono::seconds(1));
  EXPECT_EQ(of(P), std::vector<std::string>{"https://a.test"});
  EXPECT_EQ(documents.asked().size(), 2u);
}

TEST_F(RelatedOriginsCacheTest, KeepsADocumentThatIsNoListForAnHourToo) {
  documents.set(P, "<html>not json</html>");
  EXPECT_EQ(of(P), std::vector<std::string>());
  // 61 seconds is past the retry time of a failed fetch, so a single request shows that a body
  // which arrived but can't be parsed gets the full hour.
  queue.advance(std::chrono::seconds(61));
  EXPECT_EQ(of(P), std::vector<std::string>());
  EXPECT_EQ(documents.asked().size(), 1u);
}

TEST_F(RelatedOriginsCacheTest, CachesEachRelyingPartyOnItsOwn) {
  documents.set(P, R"({"origins": ["https://a.test"]})");
  documents.set("other.test", R"({"origins": ["https://b.test"]})");
  EXPECT_EQ(of(P), std::vector<std::string>{"https://a.test"});
  EXPECT_EQ(of("other.test"), std::vector<std::string>{"https://b.test"});
  EXPECT_EQ(of(P), std::vector<std::string>{"https://a.test"});
  // P appears once although it was looked up twice: the lookup of the other party in between
  // didn't push it out.
  EXPECT_EQ(documents.asked(), (std::vector<std::string>{P, "other.test"}));
}

// The exception must not escape or leave the caller waiting. It becomes an empty list, cached like
// any other failed fetch, so the second lookup doesn't raise asked above 1.
TEST(RelatedOriginsFetch, CountsAThrowingFetchAsNoDocument) {
  ScopedManualMainQueue scoped;
  int asked = 0;
  auto related = std::make_shared<RelatedOrigins>(
      [&asked](const std::string&, std::stop_token) -> std::optional<Bytes> {
        ++asked;
        throw std::runtime_error("no network");
      },
      [&] { return scoped.queue().now(); });
  std::optional<std::vector<std::string>> origins;
  related->of(P, [&](std::vector<std::string> found) { origins = found; });
  ASSERT_TRUE(scoped.queue().runUntil([&] { return origins.has_value(); }));
  EXPECT_TRUE(origins->empty());
  origins.reset();
  related->of(P, [&](std::vector<std::string> found) { origins = found; });
  scoped.queue().drain();
  EXPECT_TRUE(origins.has_value()) << "answered from the cache at once";
  EXPECT_EQ(asked, 1);
}

TEST(RelatedOriginsFetch, AsksTheRelyingPartysOwnHost) {
  EXPECT_EQ(RelatedOrigins::address(P), "https://" + P + "/.well-known/webauthn");
}

// The real network read, against a local server.
class RelatedOriginsReadTest : public ::testing::Test {
 protected:
  FakeServer server;
  const std::string document = R"({"origins": ["https://vault.vesk.example"]})";

  // Calls the static read directly, with no cache between. No document gives nullopt, while an
  // empty body would give an empty string.
  std::optional<std::string> read(const std::string& path = WELL_KNOWN) {
    auto bytes = RelatedOrigins::read(Url::parse(server.base() + path));
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
  }
};

TEST_F(RelatedOriginsReadTest, GetsTheDocumentAskingForJson) {
  server.on("GET", WELL_KNOWN, Answer::text(200, document, "application/json"));
  EXPECT_EQ(read(), document);
  auto request = server.last("GET", WELL_KNOWN);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->header("Accept"), "application/json");
  EXPECT_EQ(request->headerCount("Cookie"), 0u);
}

// Even other success codes, such as 201 and 203, give nothing although they are scripted with a
// good document.
TEST_F(RelatedOriginsReadTest, TakesOnlyStatus200) {
  for (int status : {201, 203, 204, 304, 404, 500}) {
    server.clearScripts();
    server.on("GET", WELL_KNOWN, Answer::text(status, document, "application/json"));
    EXPECT_EQ(read(), std::nullopt) << status;
  }
}

TEST_F(RelatedOriginsReadTest, FollowsNoRedirect) {
  server.serve("/elsewhere", document, "application/json");
  for (int status : {301, 302, 307, 308}) {
    server.clearScripts();
    server.on("GET", WELL_KNOWN, Answer::redirect(status, server.base() + "/elsewhere"));
    EXPECT_EQ(read(), std::nullopt) << status;
  }
  // The result alone wouldn't show whether the target had been contacted; the count shows that no
  // redirect was even tried.
  EXPECT_EQ(server.count("GET", "/elsewhere"), 0u);
}

TEST_F(RelatedOriginsReadTest, RefusesABodyOver64KiB) {
  // 64 * 1024 is 65536 bytes, which still passes; one space more and the whole body is refused,
  // not cut short. Blanks will do as content because read() doesn't parse.
  std::string exact(64 * 1024, ' ');
  server.once("GET", WELL_KNOWN, Answer::text(200, exact, "application/json"));
  EXPECT_EQ(read(), exact);
  server.once("GET", WELL_KNOWN, Answer::text(200, exact + " ", "application/json"));
  EXPECT_EQ(read(), std::nullopt);
}

TEST(RelatedOriginsRead, AServerThatTricklesCannotHoldTheReadPastAMinute) {
  // The idle limits alone let a byte every few seconds go on for ever; the total
  // limit, which the session enforces, ends the read.
  HttpSession session = RelatedOrigins::readSession();
  // A byte every 9 seconds would stay within the first limit for ever, but the second ends the
  // read at 60 seconds. Checking the settings spares the test that wait.
  EXPECT_EQ(session.sessionTimeout(), 10);
  EXPECT_EQ(session.resourceTimeout(), 60);
}

TEST_F(RelatedOriginsReadTest, SendsNoCookieBack) {
  server.on("GET", WELL_KNOWN,
            Answer::text(200, document, "application/json").withHeader("Set-Cookie", "seen=1; Path=/"));
  EXPECT_EQ(read(), document);
  // The second read is the one that matters: only after the first answer is there a cookie that
  // could be sent.
  EXPECT_EQ(read(), document);
  for (const auto& request : server.requestsTo("GET", WELL_KNOWN)) {
    EXPECT_EQ(request.headerCount("Cookie"), 0u);
  }
}

TEST_F(RelatedOriginsReadTest, GivesNothingWithoutAnAddressOrAServer) {
  EXPECT_EQ(RelatedOrigins::read(std::nullopt), std::nullopt);
  int port = 0;
  {
    // Starting and destroying a server yields a port that was just in use and now has no listener.
    FakeServer gone;
    port = gone.port();
  }
  EXPECT_EQ(RelatedOrigins::read(Url::parse("http://127.0.0.1:" + std::to_string(port) + WELL_KNOWN)), std::nullopt);
}

TEST_F(RelatedOriginsReadTest, TheDefaultFetchReadsTheWellKnownDocument) {
  server.on("GET", WELL_KNOWN, Answer::text(200, document, "application/json"));
  std::optional<Bytes> bytes;
  {
    // While this object lives, the default fetch reads from the local server, though it is still
    // given P.
    testing_only::ScopedRelatedOriginsBase local(server.base());
    bytes = RelatedOrigins::defaultFetch(P);
  }
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), document);
  EXPECT_EQ(server.count("GET", WELL_KNOWN), 1u);
}

TEST_F(RelatedOriginsReadTest, TheDefaultFetchFeedsTheCache) {
  ScopedManualMainQueue scoped;
  server.on("GET", WELL_KNOWN, Answer::text(200, document, "application/json"));
  std::optional<testing_only::ScopedRelatedOriginsBase> local(std::in_place, server.base());
  // A null fetch selects the default one. The scoped base is ended only after the answer has come,
  // since the read goes on after of() returns.
  auto related = std::make_shared<RelatedOrigins>(nullptr, [&] { return scoped.queue().now(); });
  std::optional<std::vector<std::string>> origins;
  related->of(P, [&](std::vector<std::string> found) { origins = found; });
  EXPECT_TRUE(scoped.queue().runUntil([&] { return origins.has_value(); }));
  local.reset();
  EXPECT_EQ(origins, std::vector<std::string>{"https://vault.vesk.example"});
}

TEST_F(RelatedOriginsReadTest, ACacheThatGoesEndsItsFetchAndNeverAnswers) {
  ScopedManualMainQueue scoped;
  server.on("GET", WELL_KNOWN, Answer::text(200, document, "application/json").held());
  std::optional<testing_only::ScopedRelatedOriginsBase> local(std::in_place, server.base());
  auto related = std::make_shared<RelatedOrigins>(nullptr, [&] { return scoped.queue().now(); });
  bool answered = false;
  related->of(P, [&](std::vector<std::string>) { answered = true; });
  // Waits until the request has reached the server. Without this the cache could go before its
  // fetch had begun, and the test would show nothing about ending one.
  ASSERT_TRUE(server.waitForHolding(1));
  local.reset();
  related.reset();
  // The held answer never comes: only the stop ends the read.
  ASSERT_TRUE(scoped.queue().runUntil([] { return TaskRunner::shared().pending() == 0; }));
  // Runs whatever is still queued, so that a late callback would show up before answered is
  // checked.
  scoped.queue().drain();
  EXPECT_FALSE(answered);
  // The answer is let go only now. Released earlier, it could have ended the read by itself and
  // hidden a stop that doesn't work.
  server.release();
}

}  // namespace
}  // namespace vesk
