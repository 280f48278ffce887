/*
 * Checks which phase Core reports, and the line shown for it, as the scratch home, the in-memory
 * Keychain and the fake server change. Local evidence is weighed first: a worker installed by
 * command, then a pairing without a name, then a missing worker token each settle the phase
 * without a request. Past those, the reply to GET /api/worker/self decides, and launchctl is asked
 * when that reply says the worker isn't connected.
 */
#include <gtest/gtest.h>

#include "core/core_fixture.hpp"

namespace vesk {
namespace {

using test::Answer;
using test::FakeServer;

class ConnectionPhaseTest : public test::CoreFixture {};

TEST_F(ConnectionPhaseTest, AWorkerInstalledByCommandWinsOverEverything) {
  installedByCommand("mac-studio");
  Phase phase = Core(paths, EXECUTABLE).phase();
  EXPECT_EQ(phase, Phase(OtherInstall{"mac-studio"}));
  EXPECT_EQ(phase.line(), "Already a server (mac-studio), joined with a command");
  pairHere();
  // Needed a second time because pairHere() wrote the app's own plist over the one that marks a
  // command install.
  installedByCommand("mac-studio");
  EXPECT_EQ(core.phase(), Phase(OtherInstall{"mac-studio"}));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ConnectionPhaseTest, NoPairingOrAPairingWithoutANameIsNotPaired) {
  EXPECT_EQ(core.phase(), Phase(NotPaired{}));
  // The empty second field is the name: a saved server alone doesn't count as a pairing.
  State{server.base(), std::nullopt, 1.0, std::nullopt}.save(paths);
  EXPECT_EQ(core.phase(), Phase(NotPaired{}));
  EXPECT_EQ(core.phase().line(), "This Mac isn't a server yet");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ConnectionPhaseTest, WithoutTheWorkerTokenNoRequestIsMade) {
  State{server.base(), "test-mac", 1.0, std::nullopt}.save(paths);
  EXPECT_EQ(core.phase(), Phase(Offline{"test-mac", "no token in the Keychain"}));
  EXPECT_EQ(core.phase().line(), "test-mac: offline (no token in the Keychain)");
  // A Keychain that refuses to be read gives the same phase as one without the token; the error
  // doesn't escape phase().
  keychain.store().failWith(errSecInteractionNotAllowed);
  EXPECT_EQ(core.phase(), Phase(Offline{"test-mac", "no token in the Keychain"}));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ConnectionPhaseTest, TheServersAnswerDecides) {
  struct Case {
    std::optional<Answer> answer;  // nothing: the built-in service
    // True means that no launchctl call is expected, which also holds for the 401 case; false
    // expects exactly one.
    bool connected;
    std::optional<std::string> running;
    Phase expected;
  };
  // A display_name wins over name, and an owner id without owner_name shows no owner. On a 401 the
  // name comes from the saved state.
  const std::vector<Case> cases = {
      {std::nullopt, true, std::nullopt, Connected{"test-mac", "Test Person"}},
      {Answer::json({{"name", "n"}, {"display_name", "Studio"}, {"connected", true}, {"owner_name", "Ann"}}), true,
       std::nullopt, Connected{"Studio", "Ann"}},
      {Answer::json({{"name", "n"}, {"connected", true}, {"owner", "o-1"}}), true, std::nullopt,
       Connected{"n", std::nullopt}},
      {Answer::error(401, "who"), true, std::nullopt, Removed{"test-mac"}},
      {Answer::json({{"name", "n"}, {"connected", false}}), false, "running", Offline{"test-mac", "starting"}},
      {Answer::json({{"name", "n"}, {"connected", false}}), false, "waiting",
       Offline{"test-mac", "the worker isn't running"}},
      {Answer::json({{"name", "n"}, {"connected", false}}), false, std::nullopt,
       Offline{"test-mac", "the worker isn't running"}},
  };
  pairHere();
  for (const Case& c : cases) {
    server.clearScripts();
    if (c.answer) server.on("GET", "/api/worker/self", *c.answer);
    if (c.running)
      ::setenv("VESK_TEST_LAUNCHCTL_STATE", c.running->c_str(), 1);
    else
      ::unsetenv("VESK_TEST_LAUNCHCTL_STATE");
    // The log starts afresh so that the count covers this case alone; a missing log reads as zero
    // calls.
    std::filesystem::remove(launchctlLog());
    EXPECT_EQ(core.phase(), c.expected) << c.expected.line();
    EXPECT_EQ(launchctlCalls().size(), c.connected ? 0u : 1u) << c.expected.line();
  }
  std::optional<test::RecordedRequest> asked = server.last("GET", "/api/worker/self");
  ASSERT_TRUE(asked);
  EXPECT_EQ(asked->header("X-Chorvo-Worker"), "test-mac");
  EXPECT_EQ(asked->header("Authorization"), "Bearer " + workerItem()->data);
}

TEST_F(ConnectionPhaseTest, TheLinesReadAsThePersonSeesThem) {
  EXPECT_EQ(Phase(Connected{"Studio", "Ann"}).line(), "Connected as Studio \u00B7 Ann's");
  EXPECT_EQ(Phase(Connected{"n", std::nullopt}).line(), "Connected as n");
  EXPECT_EQ(Phase(Removed{"m"}).line(), "m was removed from the server");
}

TEST_F(ConnectionPhaseTest, AServerThatFailsOrCannotBeReachedIsOffline) {
  pairHere();
  std::string host = keychainAccount(server.base());
  // The last two replies carry no error status, yet a body that isn't JSON or lacks the name
  // counts as unreachable too.
  for (Answer answer : {Answer::error(403, "no"), Answer::error(404, "no"), Answer::error(500, "no"),
                        Answer::text(200, "<html>"), Answer::json({{"connected", true}})}) {
    server.once("GET", "/api/worker/self", answer);
    EXPECT_EQ(core.phase(), Phase(Offline{"test-mac", "can't reach " + host})) << answer.status;
  }
}

TEST_F(ConnectionPhaseTest, AVanishedServerIsOfflineWithItsHostAndPort) {
  auto gone = std::make_unique<FakeServer>();
  std::string base = gone->base();
  gone.reset();
  // Without a token the phase would settle on the Keychain message and never try the address.
  Keychain::save("vwt1.t", keychainAccount(base));
  State{base, "test-mac", 1.0, std::nullopt}.save(paths);
  Phase phase = core.phase();
  EXPECT_EQ(phase, Phase(Offline{"test-mac", "can't reach " + base.substr(7)}));
  EXPECT_FALSE(phase.isConnected());
}

}  // namespace
}  // namespace vesk
