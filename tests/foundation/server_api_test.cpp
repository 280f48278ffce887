/*
 * Checks what ServerAPI sends for each call and what it makes of the answer: a record, a
 * ServerError for a refusal, a DecodingError for a success of the wrong shape, or a URLError when
 * the transport fails. The fixture points the api at a FakeServer of its own; a test scripts
 * answers with once or on, makes the call, and may then inspect the recorded requests. Without a
 * script the fake's own service answers. The last two tests rely on that and walk through whole
 * pairings, where each call uses ids, secrets or tokens from earlier ones, so their order matters.
 */
#include "foundation/server_api.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/errors.hpp"
#include "base/url.hpp"
#include "foundation/constants.hpp"
#include "foundation/identity.hpp"
#include "support/fake_server.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using test::Answer;
using test::FakeServer;
using Clock = std::chrono::steady_clock;

ServerError serverErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ServerError& error) {
    return error;
  }
  ADD_FAILURE() << "no ServerError";
  return ServerError(-1, "none");
}

class ServerApi : public ::testing::Test {
 protected:
  // Declared before api, which needs the address from server.base() when it is constructed.
  FakeServer server;
  ServerAPI api{server.base()};
};

// The expected values come from the same functions of the running machine, so the test does not
// depend on where it runs.
Json identityOf(const std::string& client) {
  return {{"hostname", hostName()}, {"os", osVersion()}, {"machine", machineID()}, {"client", client}};
}

TEST_F(ServerApi, SendsEachCallAsTheServerExpects) {
  const Json paired = {{"name", "n"}, {"token", "t"}, {"server", "s"}};
  const Json ok = {{"status", "ok"}};
  struct Case {
    std::string name;
    std::function<void()> call;
    std::string method, path;
    // An empty optional means that the request has no query, or no body, at all, which is not the
    // same as an empty one.
    std::optional<std::string> query;
    std::optional<Json> body;
    HttpHeaders headers;  // of the call's own
    Json answer;
  };
  // Ids are escaped in two ways. The worker's claim keeps the slash, turning "a/b c" into a/b%20c,
  // while the device calls escape it, turning "p/1" into p%2F1. In the query "s+e cret." becomes
  // s%2Be%20cret%2E, so the plus can't be taken for a space. Each answer holds enough for the call
  // to decode it, since the loop below lets no call throw.
  const std::vector<Case> cases = {
      {"start",
       [&] { api.start("client-1"); },
       "POST",
       "/api/worker/pair/start",
       {},
       identityOf("client-1"),
       {},
       {{"pair", "p"}, {"secret", "s"}, {"url", "u"}}},
      {"claim",
       [&] { api.claim("a/b c", "s3", "g4"); },
       "POST",
       "/api/worker/pair/a/b%20c/claim",
       {},
       Json{{"secret", "s3"}, {"grant", "g4"}},
       {},
       paired},
      {"status",
       [&] { api.status("mac one", "wt"); },
       "GET",
       "/api/worker/self",
       {},
       {},
       {{"Authorization", "Bearer wt"}, {"X-Chorvo-Worker", "mac one"}},
       {{"name", "n"}, {"connected", true}}},
      {"leave",
       [&] { api.leave("mac one", "wt"); },
       "DELETE",
       "/api/worker/self",
       {},
       {},
       {{"Authorization", "Bearer wt"}, {"X-Chorvo-Worker", "mac one"}},
       ok},
      {"deviceStart",
       [&] { api.deviceStart("mac-C", "My Mac"); },
       "POST",
       "/api/pair/start",
       {},
       Json{{"device", "My Mac"}, {"kind", "device"}, {"client", "mac-C"}, {"signin", true}},
       {},
       {{"pair", "p"}, {"secret", "s"}, {"code", "c"}}},
      {"devicePoll",
       [&] { api.devicePoll("p/1", "s+e cret.", 25); },
       "GET",
       "/api/pair/p%2F1",
       "secret=s%2Be%20cret%2E&wait=25",
       {},
       {},
       {{"state", "pending"}}},
      {"deviceClaim",
       [&] { api.deviceClaim("p/1", "s", "g"); },
       "POST",
       "/api/pair/p%2F1/claim",
       {},
       Json{{"secret", "s"}, {"grant", "g"}},
       {},
       ok},
      {"trade",
       [&] { api.trade("dt"); },
       "POST",
       "/api/auth/device",
       {},
       {},
       {{"Authorization", "Bearer dt"}},
       {{"cookie", {{"name", "n"}, {"value", "v"}}}}},
      {"pairServer",
       [&] { api.pairServer("dt", "client-2"); },
       "POST",
       "/api/worker/pair/device",
       {},
       identityOf("client-2"),
       {{"Authorization", "Bearer dt"}},
       paired},
      {"leaveDevice",
       [&] { api.leaveDevice("dt", "dev/1"); },
       "DELETE",
       "/api/devices/dev%2F1",
       {},
       {},
       {{"Authorization", "Bearer dt"}},
       ok},
      {"macAppInfo", [&] { api.macAppInfo(); }, "GET", "/api/mac-app", {}, {}, {}, {{"available", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the requests makes the count of one below speak for this case alone; clearing the
    // scripts keeps an earlier answer from serving a later case on the same path.
    server.clearRequests();
    server.clearScripts();
    // Any method is answered, so a wrong one shows up in the method check below and not as a
    // failed call.
    server.on("*", c.path, Answer::json(c.answer));
    ASSERT_NO_THROW(c.call());
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.method);
    EXPECT_EQ(sent[0].path, c.path);
    EXPECT_EQ(sent[0].query, c.query);
    EXPECT_EQ(sent[0].header("User-Agent"), std::string("Vesk-Mac/") + VERSION);
    EXPECT_FALSE(sent[0].header("Cookie"));
    for (const auto& [name, value] : c.headers) EXPECT_EQ(sent[0].header(name), value) << name;
    // A call that lists no headers of its own must not carry a token.
    if (c.headers.empty()) {
      EXPECT_FALSE(sent[0].header("Authorization"));
    }
    if (c.body) {
      EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
      EXPECT_EQ(sent[0].json(), *c.body);
      EXPECT_EQ(sent[0].body.find('\n'), std::string::npos) << "compact";
    } else {
      // The trade case is a POST without a body, so a missing content type goes with the missing
      // body and not with the method.
      EXPECT_FALSE(sent[0].header("Content-Type"));
      EXPECT_EQ(sent[0].body, "");
    }
  }
}

TEST_F(ServerApi, ReadsARefusalsErrorTextOrSaysNo) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{{404, R"({"error":"the server said no to you"})", "the server said no to you"},
                                         {404, R"({"error":""})", ""},
                                         {404, R"({"error":5})", "the server said no"},
                                         {404, R"({"error":null})", "the server said no"},
                                         {404, R"({"message":"x"})", "the server said no"},
                                         {404, R"(["error"])", "the server said no"},
                                         {404, "", "the server said no"},
                                         {404, "<html><body>Not Found</body></html>", "the server said no"},
                                         {502, "{\"error\":", "the server said no"},
                                         {300, R"({"error":"choose"})", "choose"},
                                         {500, R"({"error":"d\u00e9j\u00e0"})", "d\xC3\xA9j\xC3\xA0"}}) {
    server.once("GET", "/api/mac-app", Answer::text(c.status, c.body, "application/json"));
    ServerError error = serverErrorOf([&] { api.macAppInfo(); });
    EXPECT_EQ(error.status, c.status) << c.body;
    EXPECT_EQ(error.message, c.message) << c.body;
    EXPECT_EQ(say(error), c.message + " (HTTP " + std::to_string(c.status) + ")");
  }
}

TEST_F(ServerApi, ASuccessThatIsNotTheRecordFailsWithTheDecodersError) {
  // The member available is required and must be a boolean: {} and null fail just like "yes".
  for (const std::string& body : {std::string(), std::string("not json"), std::string("[]"), std::string("{}"),
                                  std::string(R"({"available":"yes"})"), std::string(R"({"available":null})")}) {
    server.once("GET", "/api/mac-app", Answer::text(200, body, "application/json"));
    EXPECT_THROW(api.macAppInfo(), DecodingError) << body;
  }
  // 2xx from end to end; the one empty success is still no record.
  server.once("GET", "/api/mac-app", Answer::json({{"available", true}}, 299));
  EXPECT_TRUE(api.macAppInfo().available);
  server.once("GET", "/api/mac-app", Answer::text(204, "", ""));
  EXPECT_THROW(api.macAppInfo(), DecodingError);
  // A large answer decodes whole.
  Json big = {{"available", true}, {"padding", std::string(1024 * 1024, 'x')}};
  server.once("GET", "/api/mac-app", Answer::json(big));
  EXPECT_TRUE(api.macAppInfo().available);
}

TEST_F(ServerApi, StatusAnswersNothingForA401) {
  server.once("GET", "/api/worker/self", Answer::error(401, "who are you"));
  // A 401 becomes an empty optional, whereas the 403 below is thrown with the server's own text.
  // The code alone decides: the 401 without a body, further down, gives the same result.
  EXPECT_FALSE(api.status("n", "t"));
  server.once("GET", "/api/worker/self", Answer::error(403, "not yours"));
  ServerError refused = serverErrorOf([&] { api.status("n", "t"); });
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.message, "not yours");
  server.once("GET", "/api/worker/self", Answer::text(401, "", ""));
  EXPECT_FALSE(api.status("n", "t"));
}

TEST_F(ServerApi, LeavingCountsSomeRefusalsAsDone) {
  server.once("DELETE", "/api/worker/self", Answer::error(401, "gone"));
  EXPECT_NO_THROW(api.leave("n", "t"));
  // A success has to say so in its body: without "status" it is a DecodingError, while a member
  // beyond it, as in the next answer, does no harm.
  server.once("DELETE", "/api/worker/self", Answer::json({{"removed", true}}));
  EXPECT_THROW(api.leave("n", "t"), DecodingError);
  server.once("DELETE", "/api/worker/self", Answer::json({{"status", "ok"}, {"more", 1}}));
  EXPECT_NO_THROW(api.leave("n", "t"));
  // For leave a 404 is an error and only the 401 above counts as already gone. For leaveDevice,
  // below, both do.
  server.once("DELETE", "/api/worker/self", Answer::error(404, "no such worker"));
  EXPECT_EQ(serverErrorOf([&] { api.leave("n", "t"); }).status, 404);

  for (int status : {401, 404}) {
    server.once("DELETE", "/api/devices/*", Answer::error(status, "x"));
    EXPECT_NO_THROW(api.leaveDevice("t", "d")) << status;
  }
  server.once("DELETE", "/api/devices/*", Answer::error(500, "broken"));
  EXPECT_EQ(serverErrorOf([&] { api.leaveDevice("t", "d"); }).status, 500);
  server.once("DELETE", "/api/devices/*", Answer::json({}));
  EXPECT_THROW(api.leaveDevice("t", "d"), DecodingError);

  server.once("POST", "/api/pair/*/claim", Answer::json({}));
  EXPECT_THROW(api.deviceClaim("p", "s", "g"), DecodingError);
}

TEST_F(ServerApi, FetchesTheWorkersCodeOnlyWhole) {
  // The bound is inclusive: a body of exactly BUNDLE_LIMIT bytes is accepted, and one byte more is
  // not.
  const std::string limit(ServerAPI::BUNDLE_LIMIT, 'b');
  server.once("GET", "/api/worker/bundle.tar.gz", Answer::text(200, limit, "application/gzip"));
  EXPECT_EQ(api.bundle().size(), ServerAPI::BUNDLE_LIMIT);

  struct Case {
    int status;
    std::string body;
    int wantStatus;
    std::string message;
  };
  // Only a 200 with a body in it will do, so 206 fails although it is a 2xx. The server's own
  // error text is not used here. The status outranks the size: the same oversized body is
  // "couldn't fetch" under 500 and "too large" under 200.
  for (const Case& c : std::vector<Case>{{200, "", 200, "couldn't fetch the worker's code"},
                                         {206, "part", 206, "couldn't fetch the worker's code"},
                                         {404, R"({"error":"no code here"})", 404, "couldn't fetch the worker's code"},
                                         {500, limit + "!", 500, "couldn't fetch the worker's code"},
                                         {200, limit + "!", 200, "the worker's code is too large"}}) {
    server.once("GET", "/api/worker/bundle.tar.gz", Answer::text(c.status, c.body, "application/gzip"));
    ServerError error = serverErrorOf([&] { api.bundle(); });
    EXPECT_EQ(error.status, c.wantStatus) << c.status;
    EXPECT_EQ(error.message, c.message) << c.status;
  }
  // The scripted answers were for one request each and are used up, so the fake now serves its own
  // bundle.
  EXPECT_EQ(api.bundle(), FakeServer::defaultBundle());
}

TEST_F(ServerApi, AnAddressThatMakesNoURLSendsNothing) {
  ServerAPI bad("not a server");
  ServerError error = serverErrorOf([&] { bad.macAppInfo(); });
  // Status 0 stands for a refusal that no server gave, and say then leaves out the "(HTTP ...)"
  // part.
  EXPECT_EQ(error.status, 0);
  EXPECT_EQ(say(error), "bad address not a server");
  EXPECT_EQ(serverErrorOf([&] { bad.bundle(); }).message, "bad address not a server");
  // Texts that do make a URL, but not one that can be loaded, fail in the transport.
  EXPECT_THROW(ServerAPI("ftp://127.0.0.1:1").macAppInfo(), URLError);
  EXPECT_THROW(ServerAPI("http://").macAppInfo(), URLError);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ServerApi, KeepsNoCookieBetweenRequests) {
  // Scripted with on, so both requests are answered. The cookie's path covers the whole server, so
  // a client that kept cookies would send it with the second request.
  server.on("GET", "/api/mac-app", Answer::json({{"available", false}}).withHeader("Set-Cookie", "s=1; Path=/"));
  api.macAppInfo();
  api.macAppInfo();
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_FALSE(server.requests()[1].header("Cookie"));
}

TEST_F(ServerApi, TheLongPollWaitsFifteenSecondsPastItsWait) {
  // wait -14 leaves the request one second: a server that does not answer then
  // ends the poll with the platform's time-out, not a refusal.
  server.on("GET", "/api/pair/*", Answer::json({{"state", "pending"}}).held());
  auto start = Clock::now();
  try {
    api.devicePoll("p", "s", -14);
    FAIL() << "answered";
  } catch (const URLError& error) {
    EXPECT_EQ(error.code, URLError::timedOut);
  }
  // The lower bound shows that the poll did wait and did not fail at once; the upper one leaves a
  // slow machine some room but would catch a longer default time-out.
  double took = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GT(took, 0.8);
  EXPECT_LT(took, 5.0);
}

TEST_F(ServerApi, ACancelledLongPollEndsAtOnce) {
  server.on("GET", "/api/pair/*", Answer::json({{"state", "pending"}}).held());
  std::stop_source stop;
  std::atomic<bool> cancelled{false};
  std::thread poll([&] {
    // The exception has to be caught inside the thread, since one that escaped it would end the
    // whole process.
    try {
      api.devicePoll("p", "s", 25, stop.get_token());
    } catch (const std::exception& error) {
      cancelled = isCancel(error);
    }
  });
  // The stop is requested only once the server holds the request, so it hits a poll under way and
  // not one still to be sent.
  ASSERT_TRUE(server.waitForHolding(1));
  auto start = Clock::now();
  stop.request_stop();
  poll.join();
  EXPECT_TRUE(cancelled);
  // Far below the 25 seconds the poll asked for, so the return is due to the stop.
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
}

TEST_F(ServerApi, SendsBrokenTextAsReplacementCharacters) {
  // The byte FF can't occur in UTF-8. It is sent as U+FFFD, the bytes EF BF BD, and the text
  // around it is kept.
  api.deviceStart("mac-C", "Bad \xff name");
  auto sent = server.last("POST", "/api/pair/start");
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->json()["device"], "Bad \xEF\xBF\xBD name");
}

TEST(ServerApiPath, KeepsOnlyLettersDigitsDashAndUnderscore) {
  struct Case {
    std::string text, path;
  };
  // Everything else is escaped byte by byte with capital hex digits, so the two bytes of an
  // accented letter give %C3%A9. A dot is escaped as well. The string with a NUL needs its
  // explicit length of 3, or it would end after "a".
  for (const Case& c : std::vector<Case>{{"aZ09-_", "aZ09-_"},
                                         {"a b", "a%20b"},
                                         {"a/b", "a%2Fb"},
                                         {"a.b", "a%2Eb"},
                                         {"~+%?&=#", "%7E%2B%25%3F%26%3D%23"},
                                         {"\xC3\xA9", "%C3%A9"},
                                         {std::string("a\0b", 3), "a%00b"},
                                         {"", ""}}) {
    EXPECT_EQ(ServerAPI::path(c.text), c.path) << c.text;
  }
}

// The fake's own service, as other suites use it: a whole device sign-in, the
// trade, pairing with the device token, the worker's status, and leaving.
TEST_F(ServerApi, RunsTheWholeServiceAgainstTheFake) {
  DeviceStart start = api.deviceStart("mac-C", "My Mac");
  ASSERT_EQ(start.signin, true);
  std::optional<DevicePoll> approved;
  // The poll blocks until the sign-in is approved, so it runs in its own thread while this one
  // plays the browser. It writes approved without a lock, so nothing reads that variable before
  // the join.
  std::thread poll([&] { approved = api.devicePoll(start.pair, start.secret, 25); });
  ASSERT_TRUE(server.waitForHolding(1));

  // The browser's page sends it back with the grant.
  HttpRequest page;
  page.url = server.base() + "/pair?pair=" + start.pair + "&code=" + start.code;
  // The redirect leads to a vesk: address, which is meant for the app and can't be fetched over
  // HTTP, so its Location header is read here instead of being followed.
  page.followRedirects = false;
  auto back = Url::parse(*HttpSession().perform(page).header("Location"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->scheme, "vesk");
  ASSERT_EQ(back->queryItem("grant")->value, server.grantFor(start.pair));
  // Claiming with the right grant is what approves the sign-in and lets the held poll answer.
  api.deviceClaim(start.pair, start.secret, *back->queryItem("grant")->value);
  poll.join();
  ASSERT_TRUE(approved);
  EXPECT_EQ(approved->state, "approved");
  // Both are optional in a poll's answer, and both are dereferenced further down.
  ASSERT_TRUE(approved->token && approved->device_id);
  EXPECT_EQ(approved->token->rfind(FakeServer::DEFAULT_DEVICE_TOKEN_PREFIX, 0), 0u);

  const std::string token = *approved->token;
  EXPECT_EQ(api.trade(token).cookie.name, "vesk_session");
  Paired paired = api.pairServer(token, "client-1");
  EXPECT_EQ(paired.name, "test-mac");
  EXPECT_EQ(paired.server, server.base());
  EXPECT_EQ(paired.again, false);
  // The same client pairing a second time is let in and marked as a repeat.
  EXPECT_EQ(api.pairServer(token, "client-1").again, true);

  auto self = api.status(paired.name, paired.token);
  ASSERT_TRUE(self);
  EXPECT_TRUE(self->connected);
  api.leave(paired.name, paired.token);
  // The worker's token is no longer accepted after leaving, which status reports as an empty
  // optional.
  EXPECT_FALSE(api.status(paired.name, paired.token));

  api.leaveDevice(token, *approved->device_id);
  // Leaving the device ends its token, so the trade that worked earlier is now refused.
  EXPECT_EQ(serverErrorOf([&] { api.trade(token); }).status, 401);
  // A wait of 0 asks for an answer at once. An unknown pair gives 404, a known one with the wrong
  // secret 403.
  EXPECT_EQ(serverErrorOf([&] { api.devicePoll("nope", "s", 0); }).status, 404);
  EXPECT_EQ(serverErrorOf([&] { api.devicePoll(start.pair, "wrong", 0); }).status, 403);
}

TEST_F(ServerApi, PairsThroughTheBrowserAgainstTheFake) {
  PairStart start = api.start("client-1");
  HttpRequest page;
  page.url = start.url;
  page.followRedirects = false;
  auto back = Url::parse(*HttpSession().perform(page).header("Location"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->scheme, "vesk-server");
  EXPECT_EQ(back->queryItem("pair")->value, start.pair);
  std::string grant = *back->queryItem("grant")->value;
  // A wrong grant is refused without using up the pairing, as the claim right after it succeeds.
  EXPECT_EQ(serverErrorOf([&] { api.claim(start.pair, start.secret, "wrong"); }).status, 403);
  Paired paired = api.claim(start.pair, start.secret, grant);
  EXPECT_EQ(paired.token.rfind(FakeServer::WORKER_TOKEN_PREFIX, 0), 0u);
  EXPECT_TRUE(server.knowsWorker(paired.token));
  // A pairing can be claimed once: the same arguments that just worked now find nothing.
  EXPECT_EQ(serverErrorOf([&] { api.claim(start.pair, start.secret, grant); }).status, 404);
}

}  // namespace
}  // namespace vesk
