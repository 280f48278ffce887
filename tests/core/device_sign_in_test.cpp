/*
 * Runs DeviceSignIn against a fake server in the same process. A run starts a pair with the
 * server, hands the page's address to an open step and polls for the result meanwhile; a way back
 * returned by the open step is claimed, and the poll then brings the token. The tests play the
 * browser through that open step, script the server's answers, and check the result or error along
 * with the requests the server counted. The open step and the poll overlap, so whatever callbacks
 * share is atomic or behind a mutex where both sides may touch it.
 */
#include "core/device_sign_in.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/fake_server.hpp"

namespace vesk {
namespace {

using test::Answer;
using test::FakeServer;
using namespace std::chrono_literals;

// Stands in for the 2-second pause between failed polls: records it, waits not.
struct Pauses {
  // The hook may run on another thread than the test that reads the count.
  std::mutex mutex;
  std::vector<std::chrono::milliseconds> taken;
  // The returned function keeps a pointer to this object, so the object must outlive every sign-in
  // that was given the hook.
  DeviceSignIn::Pause hook() {
    return [this](std::chrono::milliseconds delay, std::stop_token stop) {
      // A stopped pause throws before it is recorded, so taken lists only pauses that ran their
      // course.
      if (stop.stop_requested()) throw CancellationError();
      std::lock_guard lock(mutex);
      taken.push_back(delay);
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return taken.size();
  }
};

// An open step that keeps the page "open" until its stop token fires, as the
// sheet does while the person has not come back yet.
Url waitUntilClosed(const Url&, std::stop_token stop) {
  while (!stop.stop_requested()) std::this_thread::sleep_for(2ms);
  // The only way out is this throw, so a run that uses this step can get its token from the poll
  // alone.
  throw CancellationError();
}

class DeviceSignInTest : public ::testing::Test {
 protected:
  // Makes the fake server's tokens begin with the prefix that the sign-in demands of an approved
  // answer.
  void SetUp() override { server.setDeviceTokenPrefix(DEVICE_TOKEN_PREFIX); }

  DeviceSignIn signIn() { return DeviceSignIn(server.base(), "mac-client-1", pauses.hook()); }

  // The browser's way back for the running sign-in, as the page would send it.
  std::string wayBack() {
    // The server knows the pair only after the start request, so call this from within the open
    // step. Earlier, the pair would be an empty text.
    std::string pair = server.lastSignInPair().value_or("");
    return "vesk://paired?pair=" + pair + "&grant=" + server.grantFor(pair);
  }

  // Answers the long poll once per call with these answers, then pending.
  void scriptPolls(const std::vector<Answer>& answers) {
    for (const Answer& answer : answers) server.once("GET", "/api/pair/*", answer);
  }

  // The page does not come back by itself, so the run ends by what the poll brings and has to stop
  // the page on its own; otherwise the call would not return.
  SignedIn runHeld(std::function<void()> cancelSheet = [] {}) {
    DeviceSignIn attempt = signIn();
    return attempt.run(waitUntilClosed, cancelSheet, [](const std::string&) {});
  }

  FakeServer server;
  Pauses pauses;
};

TEST(SignInReturn, ParsesTheWayBackFromTheBrowser) {
  struct Case {
    const char* url;
    // Two kinds of nothing: no value at all means the address is not a way back, while a value
    // without a grant means the browser came back with an error.
    std::optional<SignInReturn> expected;
  };
  // The grant's %2B is decoded to a plus, and a literal plus stays one instead of turning into a
  // space. The first of two pairs counts. An empty grant beside an error counts as no grant, and
  // an empty error counts as no error, which leaves nothing to go on. The scheme is compared as
  // written, so VESK is refused.
  const std::vector<Case> cases = {
      {"vesk://paired?pair=p_1&grant=g%2Bx", SignInReturn{"p_1", "g+x"}},
      {"vesk://paired?pair=p_1&grant=g+x", SignInReturn{"p_1", "g+x"}},
      {"vesk://paired?pair=p_1&error=ended", SignInReturn{"p_1", std::nullopt}},
      {"vesk://paired?pair=p_1&grant=&error=denied", SignInReturn{"p_1", std::nullopt}},
      {"vesk://paired?pair=a&pair=b&grant=g", SignInReturn{"a", "g"}},
      {"vesk-server://paired?pair=a&grant=b", std::nullopt},
      {"vesk://paired?grant=b", std::nullopt},
      {"vesk://paired?pair=&grant=b", std::nullopt},
      {"vesk://paired?pair=p&error=", std::nullopt},
      {"vesk://paired?pair=p", std::nullopt},
      {"vesk://other?pair=p&grant=g", std::nullopt},
      {"VESK://paired?pair=p&grant=g", std::nullopt},
      {"vesk://paired", std::nullopt},
      {"vesk://paired?", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<Url> url = Url::parse(c.url);
    // Every address must parse as a Url first, so that a refusal below is the work of
    // parseSignInReturn and not of the parser.
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(parseSignInReturn(*url), c.expected) << c.url;
  }
}

TEST(ComputerName, IsMacWhenEmptyAndCutToSixtyCharacters) {
  EXPECT_EQ(DeviceSignIn::computerNameOf(""), "Mac");
  EXPECT_EQ(DeviceSignIn::computerNameOf("studio"), "studio");
  EXPECT_EQ(DeviceSignIn::computerNameOf(std::string(70, 'a')), std::string(60, 'a'));
  // Characters, not bytes: sixty two-byte letters survive whole.
  std::string accented;
  for (int i = 0; i < 65; ++i) accented += "\u00E9";
  // The 65 letters take 130 bytes; the 60 that are kept take 120. A cut at 60 bytes would leave
  // only 30 letters.
  EXPECT_EQ(DeviceSignIn::computerNameOf(accented), accented.substr(0, 120));
}

TEST(SignInErrorText, EachCaseSaysItsSentence) {
  EXPECT_EQ(say(SignInError(SignInError::ended)), "That sign-in took too long. Sign in again.");
  EXPECT_EQ(say(SignInError(SignInError::tooOld)),
            "This Vesk server is too old for the Mac app's sign-in: update it first.");
  EXPECT_EQ(say(SignInError(SignInError::badReturn)),
            "The sign-in came back without this sign-in's grant. Sign in again.");
  // Equality goes by the kind, so two errors built separately are equal.
  EXPECT_EQ(SignInError(SignInError::ended), SignInError(SignInError::ended));
  EXPECT_FALSE(SignInError(SignInError::ended) == SignInError(SignInError::badReturn));
}

TEST_F(DeviceSignInTest, TheBrowsersClaimLetsThePollBringTheToken) {
  std::vector<std::string> lines;
  // Progress lines may arrive from a thread other than the test's, hence the lock here and the
  // atomic counter below.
  std::mutex linesMutex;
  std::atomic<int> sheetsClosed{0};
  std::optional<Url> shown;
  DeviceSignIn attempt = signIn();
  SignedIn result = attempt.run(
      [&](const Url& page, std::stop_token) {
        shown = page;
        // Returning at once plays a person who has already finished in the browser. The start
        // request has been answered by now, so the pair is known.
        return *Url::parse(wayBack());
      },
      [&] { ++sheetsClosed; },
      [&](const std::string& line) {
        std::lock_guard lock(linesMutex);
        lines.push_back(line);
      });

  EXPECT_EQ(result.token.rfind(DEVICE_TOKEN_PREFIX, 0), 0u);
  EXPECT_FALSE(result.deviceID.empty());
  EXPECT_EQ(result.name, "Test Person");
  EXPECT_TRUE(server.knowsDevice(result.token));
  // The sheet is closed exactly once, even though the open step had already returned by itself.
  EXPECT_EQ(sheetsClosed, 1);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Waiting for you to sign in\u2026");

  std::optional<test::RecordedRequest> start = server.last("POST", "/api/pair/start");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->json()["client"], "mac-client-1");
  EXPECT_EQ(start->json()["kind"], "device");
  EXPECT_EQ(start->json()["signin"], true);
  EXPECT_EQ(start->json()["device"], DeviceSignIn::computerName());
  // The claim hands in the grant but does not bring the token; that comes with the poll, so
  // exactly one claim must have been sent.
  EXPECT_EQ(server.count("POST", "/api/pair/*/claim"), 1u);
  std::optional<test::RecordedRequest> poll = server.last("GET", "/api/pair/*");
  ASSERT_TRUE(poll);
  EXPECT_EQ(poll->queryItem("wait"), "25");
}

TEST_F(DeviceSignInTest, ThePageIsTheServerWithThePairAndCode) {
  // A scripted start gives a known pair, and a code with a space in it, which has to appear as %20
  // in the page's address.
  server.once("POST", "/api/pair/start",
              Answer::json({{"pair", "p-1"}, {"secret", "s"}, {"code", "AB CD"}, {"signin", true}}));
  // A standing answer, since the poll asks again after each pending one. The 5 ms delay keeps that
  // loop from spinning.
  server.on("GET", "/api/pair/*", Answer::json({{"state", "pending"}}).withDelay(5ms));
  std::string page;
  DeviceSignIn attempt = signIn();
  // An error thrown by the open step ends the run and comes out with its own type. The empty
  // braces at the end pass no progress function, which run has to put up with.
  EXPECT_THROW(attempt.run(
                   [&](const Url& shown, std::stop_token) -> Url {
                     page = shown.toString();
                     throw ServerError(0, "closed");
                   },
                   [] {}, {}),
               ServerError);
  EXPECT_EQ(page, server.base() + "/pair?pair=p-1&code=AB%20CD");
}

TEST_F(DeviceSignInTest, AServerWithoutTheSignInIsTooOldAndNothingIsShown) {
  server.setSignInSupported(false);
  bool opened = false;
  int progress = 0;
  DeviceSignIn attempt = signIn();
  try {
    attempt.run(
        [&](const Url&, std::stop_token) -> Url {
          opened = true;
          throw CancellationError();
        },
        [] {}, [&](const std::string&) { ++progress; });
    // FAIL records the failure and returns from the test; it throws nothing, so the catch below
    // cannot swallow it.
    FAIL() << "no error";
  } catch (const SignInError& error) {
    EXPECT_EQ(error.kind, SignInError::tooOld);
  }
  // The refusal has to come straight after the start answer: no page, no progress line and no
  // poll.
  EXPECT_FALSE(opened);
  EXPECT_EQ(progress, 0);
  EXPECT_EQ(server.count("GET", "/api/pair/*"), 0u);
}

TEST_F(DeviceSignInTest, AnApprovalAtOnceClosesTheSheetOnceAndEndsTheOpenPage) {
  // The poll is approved while the page is still open, so the run must fire the page's stop token
  // to get out of waitUntilClosed.
  server.setApproval(FakeServer::Approval::atOnce);
  std::atomic<int> sheetsClosed{0};
  SignedIn result = runHeld([&] { ++sheetsClosed; });
  EXPECT_EQ(result.token.rfind(DEVICE_TOKEN_PREFIX, 0), 0u);
  EXPECT_EQ(sheetsClosed, 1);
  // Approval came without a way back, so there was no grant to claim.
  EXPECT_EQ(server.count("POST", "/api/pair/*/claim"), 0u);
}

TEST_F(DeviceSignInTest, ApprovedAnswersAreCheckedBeforeTheyCount) {
  struct Case {
    nlohmann::json answer;
    bool signedIn;
  };
  // The name may be missing, the device id and the token may not. A token needs the full prefix,
  // so vdt1 without its dot is refused, and the state is compared exactly, so Approved with a
  // capital does not count. A malformed approval ends the sign-in with the same error as denied or
  // expired.
  const std::vector<Case> cases = {
      {{{"state", "approved"}, {"token", "vdt1.abc"}, {"device_id", "d1"}, {"name", "Ann"}}, true},
      {{{"state", "approved"}, {"token", "vdt1.abc"}, {"device_id", "d1"}}, true},
      {{{"state", "approved"}, {"token", "wrong.abc"}, {"device_id", "d1"}}, false},
      {{{"state", "approved"}, {"token", "vdt1"}, {"device_id", "d1"}}, false},
      {{{"state", "approved"}, {"device_id", "d1"}}, false},
      {{{"state", "approved"}, {"token", "vdt1.abc"}}, false},
      {{{"state", "Approved"}, {"token", "vdt1.abc"}, {"device_id", "d1"}}, false},
      {{{"state", "denied"}}, false},
      {{{"state", "expired"}}, false},
  };
  for (const Case& c : cases) {
    // Drops answers left from the round before, which would otherwise be served ahead of this one.
    server.clearScripts();
    scriptPolls({Answer::json(c.answer)});
    try {
      SignedIn result = runHeld();
      EXPECT_TRUE(c.signedIn) << c.answer.dump();
      EXPECT_EQ(result.token, "vdt1.abc");
      EXPECT_EQ(result.deviceID, "d1");
      // A missing name stays nothing; it is not turned into an empty text.
      EXPECT_EQ(result.name, c.answer.contains("name") ? std::optional<std::string>("Ann") : std::nullopt);
    } catch (const SignInError& error) {
      EXPECT_FALSE(c.signedIn) << c.answer.dump();
      EXPECT_EQ(error.kind, SignInError::ended) << c.answer.dump();
    }
  }
}

TEST_F(DeviceSignInTest, RefusalsOfThePollEndTheSignIn) {
  struct Case {
    int status;
    std::optional<std::int64_t> serverError;  // nothing: SignInError ended
  };
  // Only 404 is translated, into the sign-in having ended; the other four keep their status and
  // text as a ServerError.
  for (const Case& c : std::vector<Case>{{404, std::nullopt}, {403, 403}, {401, 401}, {400, 400}, {409, 409}}) {
    server.clearScripts();
    pauses.taken.clear();
    scriptPolls({Answer::error(c.status, "no")});
    try {
      runHeld();
      FAIL() << c.status;
    } catch (const SignInError& error) {
      EXPECT_FALSE(c.serverError) << c.status;
      EXPECT_EQ(error.kind, SignInError::ended);
    } catch (const ServerError& error) {
      EXPECT_EQ(c.serverError, error.status) << c.status;
      EXPECT_EQ(error.description(), "no (HTTP " + std::to_string(c.status) + ")");
    }
    // No pause means no retry: these answers are final at the first try.
    EXPECT_EQ(pauses.count(), 0u) << c.status;
  }
}

TEST_F(DeviceSignInTest, PassingFailuresAreRetriedThreeTimesTwoSecondsApart) {
  // Three kinds of passing failure: too many requests, a server error, and a 200 whose body is not
  // JSON. The fourth answer succeeds just within the allowance.
  scriptPolls({Answer::error(429, "slow down"), Answer::error(503, "busy"), Answer::text(200, "not json"),
               Answer::json({{"state", "approved"}, {"token", "vdt1.t"}, {"device_id", "d"}})});
  SignedIn result = runHeld();
  EXPECT_EQ(result.token, "vdt1.t");
  EXPECT_EQ(pauses.taken, std::vector<std::chrono::milliseconds>(3, 2000ms));
}

TEST_F(DeviceSignInTest, TheFourthFailureInARowStands) {
  // The fifth answer would sign in, so one retry too many would show up as success. Four failures
  // have three pauses between them, and the error that stands is the last one, 504.
  scriptPolls({Answer::error(500, "a"), Answer::error(502, "b"), Answer::error(503, "c"), Answer::error(504, "d"),
               Answer::json({{"state", "approved"}, {"token", "vdt1.t"}, {"device_id", "d"}})});
  try {
    runHeld();
    FAIL();
  } catch (const ServerError& error) {
    EXPECT_EQ(error.status, 504);
  }
  EXPECT_EQ(pauses.count(), 3u);
}

TEST_F(DeviceSignInTest, AnAnswerStartsTheFailureCountAgain) {
  Answer pending = Answer::json({{"state", "pending"}});
  Answer failing = Answer::error(500, "x");
  // Three failures, an answer, three more: 3 + 3 gives six pauses, and pending itself costs none.
  // If the count ran on through pending, the next failure would be the fourth and end the run.
  scriptPolls({failing, failing, failing, pending, failing, failing, failing,
               Answer::json({{"state", "approved"}, {"token", "vdt1.t"}, {"device_id", "d"}})});
  EXPECT_EQ(runHeld().token, "vdt1.t");
  EXPECT_EQ(pauses.count(), 6u);
}

TEST_F(DeviceSignInTest, AServerThatVanishesDuringThePollEndsWithTheConnectionError) {
  // A server of its own on the heap, so that it can be destroyed in the middle of a poll while the
  // fixture's server lives on.
  auto vanishing = std::make_unique<FakeServer>();
  vanishing->setApproval(FakeServer::Approval::never);
  // Copied out before the other thread can destroy the server.
  std::string base = vanishing->base();
  DeviceSignIn attempt(base, "mac-c", pauses.hook());
  std::thread stopper([&] {
    // Waits until the poll is being held, so the connection breaks during a request and not before
    // it.
    vanishing->waitForHolding(1);
    vanishing.reset();
  });
  try {
    attempt.run(waitUntilClosed, [] {}, {});
    FAIL();
  } catch (const URLError& error) {
    // A lost connection must stay distinguishable from a cancelled one.
    EXPECT_FALSE(isCancel(error));
  }
  stopper.join();
  // Connection errors go through the same retries as bad answers: one failure and three further
  // tries.
  EXPECT_EQ(pauses.count(), 3u);
}

TEST_F(DeviceSignInTest, AWayBackOfAnotherSignInIsRefusedWithoutAClaim) {
  // With no approval to come, only the way back can end the run.
  server.setApproval(FakeServer::Approval::never);
  // In turn another sign-in's pair, a foreign scheme, and a text that is no way back at all; each
  // gives the same error.
  for (const std::string& back : {std::string("vesk://paired?pair=someone-else&grant=g"),
                                  std::string("vesk-server://paired?pair=p&grant=g"), std::string("hello")}) {
    DeviceSignIn attempt = signIn();
    try {
      attempt.run([&](const Url&, std::stop_token) { return *Url::parse(back); }, [] {}, {});
      FAIL() << back;
    } catch (const SignInError& error) {
      EXPECT_EQ(error.kind, SignInError::badReturn) << back;
    }
  }
  // Counted after the loop, so it covers all three attempts.
  EXPECT_EQ(server.count("POST", "/api/pair/*/claim"), 0u);
}

TEST_F(DeviceSignInTest, AWayBackCarryingAnErrorEndsTheSignIn) {
  server.setApproval(FakeServer::Approval::never);
  DeviceSignIn attempt = signIn();
  try {
    attempt.run(
        [&](const Url&, std::stop_token) {
          // The pair is the right one, so this is accepted as this sign-in's way back. It carries
          // an error in place of a grant and ends the run without a claim.
          return *Url::parse("vesk://paired?pair=" + server.lastSignInPair().value_or("") + "&error=denied");
        },
        [] {}, {});
    FAIL();
  } catch (const SignInError& error) {
    EXPECT_EQ(error.kind, SignInError::ended);
  }
  EXPECT_EQ(server.count("POST", "/api/pair/*/claim"), 0u);
}

TEST_F(DeviceSignInTest, AFailedClaimEndsTheSignInWithItsError) {
  server.setApproval(FakeServer::Approval::never);
  server.on("POST", "/api/pair/*/claim", Answer::error(410, "gone"));
  DeviceSignIn attempt = signIn();
  try {
    attempt.run([&](const Url&, std::stop_token) { return *Url::parse(wayBack()); }, [] {}, {});
    FAIL();
  } catch (const ServerError& error) {
    // The claim's own error comes out, not a SignInError, although the poll is still waiting at
    // that moment.
    EXPECT_EQ(error.status, 410);
  }
}

TEST_F(DeviceSignInTest, ClosingThePageEndsAHeldPollAtOnce) {
  server.setApproval(FakeServer::Approval::never);
  DeviceSignIn attempt = signIn();
  auto began = std::chrono::steady_clock::now();
  EXPECT_THROW(attempt.run(
                   [&](const Url&, std::stop_token) -> Url {
                     // Throws only once the server holds a poll, so the test shows that a request
                     // in flight is dropped and not merely that none is sent.
                     server.waitForHolding(1);
                     throw AuthSessionError(1);
                   },
                   [] {}, {}),
               AuthSessionError);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  // The server must also see the request go, not just the caller return.
  EXPECT_TRUE(server.waitForHolding(0));
}

TEST_F(DeviceSignInTest, CancellingTheCallerEndsBothChildren) {
  server.setApproval(FakeServer::Approval::never);
  std::stop_source caller;
  std::atomic<bool> pageClosed{false};
  // Cancels from outside once the poll is held, so that both the page and the poll are running
  // when the stop arrives.
  std::thread canceller([&] {
    server.waitForHolding(1);
    caller.request_stop();
  });
  DeviceSignIn attempt = signIn();
  EXPECT_THROW(attempt.run(
                   [&](const Url& page, std::stop_token stop) {
                     try {
                       return waitUntilClosed(page, stop);
                     } catch (...) {
                       // Notes that the page was stopped, then passes the same exception on, so
                       // the run sees the cancellation unchanged.
                       pageClosed = true;
                       throw;
                     }
                   },
                   [] {}, {}, caller.get_token()),
               CancellationError);
  // Joined before caller goes out of scope, since the thread uses it by reference.
  canceller.join();
  EXPECT_TRUE(pageClosed);
  EXPECT_TRUE(server.waitForHolding(0));
}

}  // namespace
}  // namespace vesk
