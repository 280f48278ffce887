/*
 * Drives Core through choosing a server, signing in and out, and pairing by device token or by
 * browser, then inspects what is left in the files, the Keychain, the fake server's request log
 * and the launchctl log. Much of it concerns order: a sign-in stores its token before its account,
 * and a pairing is recorded before the worker's code is fetched. The failure tests break one step
 * at a time and check what the earlier steps leave behind.
 */
#include "core/core.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "base/atomic_file.hpp"
#include "base/errors.hpp"
#include "core/core_fixture.hpp"
#include "core/pairing.hpp"
#include "support/hostile_file.hpp"

namespace vesk {
namespace {

using test::Answer;
using test::FakeServer;

class CoreTest : public test::CoreFixture {
 protected:
  // Returns the raw text, so a test can tell what was stored from what Core makes of it when
  // reading.
  std::optional<std::string> oneLineFile(const std::string& name) { return readFile(paths.appSupport() / name); }
  // Seconds since the epoch as a fraction, the unit in which signedInAt is compared.
  double now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
  }
};

TEST_F(CoreTest, TheServerIsThePairedOneThenTheSignedInOneThenThePersonsChoice) {
  // All three sources exist at once, and removing the strongest each time uncovers the next:
  // pairing, account, then the one-line file.
  touch(paths.appSupport() / "server", "c.example");
  Account{"https://b.example", "d", std::nullopt, 1}.save(paths);
  State{"https://a.example", "m", 1.0, std::nullopt}.save(paths);
  EXPECT_EQ(core.server(), "https://a.example");
  State::remove(paths);
  EXPECT_EQ(core.server(), "https://b.example");
  Account::remove(paths);
  EXPECT_EQ(core.server(), "https://c.example");
}

TEST_F(CoreTest, TheOneLineServerFileIsNormalisedWhenRead) {
  struct Case {
    std::string file;
    std::string server;
  };
  // Surrounding blanks go and a bare host gains https, while the loopback address keeps its http.
  // Another scheme, an empty file and bytes that aren't UTF-8 all fall back to the default.
  for (const Case& c : std::vector<Case>{{"  vesk.example:8443 \n", "https://vesk.example:8443"},
                                         {"http://127.0.0.1:8787", "http://127.0.0.1:8787"},
                                         {"ftp://x", DEFAULT_SERVER},
                                         {"", DEFAULT_SERVER},
                                         {"\xff\xfe", DEFAULT_SERVER}}) {
    touch(paths.appSupport() / "server", c.file);
    EXPECT_EQ(core.server(), c.server) << c.file;
  }
  std::filesystem::remove(paths.appSupport() / "server");
  EXPECT_EQ(core.server(), DEFAULT_SERVER);
}

TEST_F(CoreTest, SettingTheServerStoresTheTextAsGiven) {
  core.setServer("bare.example ");
  // The trailing blank survives in the file because the text is normalised on reading, not on
  // writing.
  EXPECT_EQ(oneLineFile("server"), "bare.example ");
  EXPECT_EQ(core.server(), "https://bare.example");
  // A pairing still outranks the choice just stored, so setServer() has no visible effect while
  // one exists.
  State{"https://paired.example", "m", 1.0, std::nullopt}.save(paths);
  EXPECT_EQ(core.server(), "https://paired.example");
}

TEST_F(CoreTest, TheClientIdIsMadeOnceAndKept) {
  std::string first = core.clientID();
  EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  EXPECT_EQ(oneLineFile("client"), first);
  EXPECT_EQ(core.clientID(), first);
  // A second Core on the same paths gives the same id, so it comes from the file and not from the
  // object's memory.
  EXPECT_EQ(Core(paths, "/x").clientID(), first);

  // A file with nothing but blanks counts as missing, so a new id is made.
  touch(paths.appSupport() / "client", "   \n");
  std::string fresh = core.clientID();
  EXPECT_NE(fresh, first);
  EXPECT_EQ(fresh.size(), 36u);

  // Any other word is taken as it is, less its line end; an existing id isn't held to the
  // generated form.
  touch(paths.appSupport() / "client", "word\n");
  EXPECT_EQ(core.clientID(), "word");
}

TEST_F(CoreTest, OneLineFilesThatAreNoPlainFilesReadAsMissing) {
  for (const test::HostileFile& hostile : test::hostileFiles()) {
    auto started = std::chrono::steady_clock::now();
    hostile.make(paths.appSupport() / "server");
    hostile.make(paths.appSupport() / "client");
    EXPECT_EQ(core.server(), DEFAULT_SERVER) << hostile.name;
    EXPECT_TRUE(std::regex_match(core.clientID(), std::regex("[0-9A-F-]{36}"))) << hostile.name;
    // The time limit catches a read that waits on such an entry instead of giving up on it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << hostile.name;
  }
}

TEST_F(CoreTest, KeepingASignInStoresTheTokenThenTheAccount) {
  double before = now();
  Account kept = core.keepSignIn(SignedIn{"vdt1.a", "dev-1", std::nullopt}, server.base());
  EXPECT_EQ(kept.server, server.base());
  EXPECT_EQ(kept.deviceID, "dev-1");
  EXPECT_FALSE(kept.name);
  // One second of slack on either side absorbs rounding when the time is stored.
  EXPECT_GE(kept.signedInAt, before - 1);
  EXPECT_LE(kept.signedInAt, now() + 1);
  EXPECT_EQ(core.account(), kept);
  // A missing name is left out of the JSON altogether, not written as null.
  EXPECT_EQ(readFile(Account::file(paths))->find("\"name\""), std::string::npos);

  ASSERT_TRUE(deviceItem());
  EXPECT_EQ(deviceItem()->data, "vdt1.a");
  EXPECT_EQ(deviceItem()->label, "Vesk: this Mac's sign-in");
  EXPECT_EQ(deviceItem()->description, "device token");

  Account again = core.keepSignIn(SignedIn{"vdt1.b", "dev-2", "Ann"}, server.base());
  // Both sign-ins use the same service and account in the Keychain, so the second token replaces
  // the first instead of joining it.
  EXPECT_EQ(keychain.store().count(), 1u);
  EXPECT_EQ(deviceItem()->data, "vdt1.b");
  EXPECT_EQ(core.account(), again);
  // An Account doesn't carry its token but looks it up by server, so even the older value now
  // yields the newer token.
  EXPECT_EQ(kept.token(), "vdt1.b");
}

TEST_F(CoreTest, ASignInWhoseAccountCannotBeWrittenTakesItsTokenBackOut) {
  // A directory with something in it now stands where the account file belongs, so writing the
  // account fails after the token was stored, and the token has to be withdrawn.
  std::filesystem::create_directories(Account::file(paths) / "in-the-way");
  EXPECT_THROW(core.keepSignIn(SignedIn{"vdt1.a", "d", std::nullopt}, server.base()), SystemError);
  EXPECT_FALSE(deviceItem()) << "a device token was left without its account";
  EXPECT_FALSE(core.account());
}

TEST_F(CoreTest, AKeychainThatRefusesKeepsNothing) {
  // The token is the first thing stored, so a refusal here must end the sign-in before any account
  // file appears.
  keychain.store().failWith(errSecAuthFailed);
  EXPECT_THROW(core.keepSignIn(SignedIn{"vdt1.a", "d", std::nullopt}, server.base()), Keychain::Failure);
  EXPECT_FALSE(core.account());
  EXPECT_FALSE(exists(Account::file(paths)));
}

TEST_F(CoreTest, SigningOutRemovesTheDeviceOnTheServerThenHere) {
  Account kept = signInHere();
  // Read beforehand, since signing out deletes the token from the Keychain and the request check
  // below still needs it.
  std::string token = *kept.token();
  core.signOut();
  std::optional<test::RecordedRequest> leave = server.last("DELETE", "/api/devices/*");
  ASSERT_TRUE(leave);
  EXPECT_EQ(leave->path, "/api/devices/" + ServerAPI::path(kept.deviceID));
  EXPECT_EQ(leave->header("Authorization"), "Bearer " + token);
  EXPECT_FALSE(server.knowsDevice(token));
  EXPECT_FALSE(deviceItem());
  EXPECT_FALSE(core.account());
}

TEST_F(CoreTest, SigningOutWithoutAnAccountTouchesNothing) {
  // A token with no account beside it: signing out goes by the account, so this item stays where
  // it is.
  Keychain::save("vdt1.left", keychainAccount(server.base()), DEVICE_SERVICE, "Vesk: this Mac's sign-in");
  core.signOut();
  EXPECT_TRUE(deviceItem());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CoreTest, SigningOutWithoutATokenSendsNothingButForgetsTheAccount) {
  // The account has no token in the Keychain, so there is nothing to authorise a request with; the
  // local record still has to go.
  Account{server.base(), "dev-1", std::nullopt, 1}.save(paths);
  core.signOut();
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(core.account());
}

TEST_F(CoreTest, SigningOutFromAServerThatIsDownOrRefusesStillForgetsEverything) {
  // Zero stands for a server that is gone: it is destroyed after its address was read. The other
  // values are error replies from a live one.
  for (int status : {0, 500, 403}) {
    auto gone = std::make_unique<FakeServer>();
    std::string base = gone->base();
    if (status)
      gone->on("DELETE", "/api/devices/*", Answer::error(status, "no"));
    else
      gone.reset();
    // Token and account are saved by hand because signInHere() would tie them to the fixture's own
    // server, not to this one.
    Keychain::save("vdt1.x", keychainAccount(base), DEVICE_SERVICE, "Vesk: this Mac's sign-in");
    Account{base, "dev-1", std::nullopt, 1}.save(paths);
    core.signOut();
    EXPECT_FALSE(keychain.store().item(DEVICE_SERVICE, keychainAccount(base))) << status;
    EXPECT_FALSE(core.account()) << status;
  }
}

// The worker and device tokens share the Keychain account name and differ by service, so removing
// by account name alone would take the pairing's token as well.
TEST_F(CoreTest, SigningOutLeavesThePairingAlone) {
  pairHere();
  signInHere();
  core.signOut();
  EXPECT_TRUE(core.state());
  EXPECT_TRUE(workerItem());
  EXPECT_TRUE(exists(paths.workerPlist()));
}

TEST_F(CoreTest, PairingWithTheDeviceTokenInstallsTheWorker) {
  Account kept = signInHere();
  std::vector<std::string> lines;
  Paired paired = core.pairWithDevice(kept, [&](const std::string& line) { lines.push_back(line); });

  EXPECT_EQ(lines, (std::vector<std::string>{"Connecting this Mac\u2026", "Installing\u2026"}));
  EXPECT_EQ(paired.name, "test-mac");
  ASSERT_TRUE(workerItem());
  EXPECT_EQ(workerItem()->data, paired.token);
  EXPECT_EQ(workerItem()->label, "Vesk: this Mac's server token");
  EXPECT_EQ(workerItem()->description, "worker token");
  std::optional<State> state = core.state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->server, server.base());
  EXPECT_EQ(state->name, "test-mac");
  EXPECT_TRUE(state->pairedAt);
  // The owner isn't known from the pairing reply and stays empty in the saved state.
  EXPECT_FALSE(state->owner);

  std::optional<test::RecordedRequest> request = server.last("POST", "/api/worker/pair/device");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->header("Authorization"), "Bearer " + *kept.token());
  EXPECT_EQ(request->json()["client"], core.clientID());

  EXPECT_TRUE(exists(paths.workerScript()));
  EXPECT_EQ(readFile(paths.nameFile()), "test-mac\n");
  EXPECT_TRUE(Installer::isOurs(paths.workerPlist()));
  EXPECT_TRUE(Installer::isOurs(paths.appPlist()));
  // The order matters to launchd: bootout unloads a job left from before, since bootstrap fails on
  // a label that is already loaded, and kickstart -k then starts the worker, ending a running
  // instance first.
  EXPECT_EQ(launchctlCalls(),
            (std::vector<std::string>{"bootout " + workerTarget(),
                                      "bootstrap " + Installer::domain() + " " + paths.workerPlist().string(),
                                      "kickstart -k " + workerTarget()}));
}

TEST_F(CoreTest, PairingWithTheDeviceRefusesAWorkerInstalledByCommand) {
  Account kept = signInHere();
  installedByCommand("mac-studio");
  int progress = 0;
  try {
    core.pairWithDevice(kept, [&](const std::string&) { ++progress; });
    FAIL();
  } catch (const InstallError& error) {
    EXPECT_EQ(error.description(),
              "this Mac already runs mac-studio, joined with a command: uninstall that first "
              "(sh ~/.local/share/chorvo-worker/uninstall.sh)");
  }
  // The refusal comes before the first progress line and before the request, so the server never
  // registers a worker that this Mac can't run.
  EXPECT_EQ(progress, 0);
  EXPECT_EQ(server.count("POST", "/api/worker/pair/device"), 0u);
  EXPECT_FALSE(core.state());
}

TEST_F(CoreTest, PairingWithTheDeviceNeedsTheDeviceToken) {
  // Built by hand with no token saved. The 401 is therefore raised locally, as the empty request
  // log confirms below.
  Account kept{server.base(), "dev", std::nullopt, 1};
  int progress = 0;
  try {
    core.pairWithDevice(kept, [&](const std::string&) { ++progress; });
    FAIL();
  } catch (const ServerError& error) {
    EXPECT_EQ(error.status, 401);
    EXPECT_EQ(error.description(), "signed out: sign in again (HTTP 401)");
  }
  EXPECT_EQ(progress, 0);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CoreTest, ARefusedOrBrokenPairingStoresNothing) {
  Account kept = signInHere();
  // The last reply reports no error but lacks the token, and must be refused like the others. The
  // type of exception is left open because the causes differ.
  for (Answer answer :
       {Answer::error(403, "no servers for you"), Answer::error(401, "signed out"), Answer::error(429, "slow"),
        Answer::error(502, "down"), Answer::json({{"name", "m"}, {"server", "s"}})}) {
    server.once("POST", "/api/worker/pair/device", answer);
    EXPECT_ANY_THROW(core.pairWithDevice(kept)) << answer.status;
    EXPECT_FALSE(core.state());
    EXPECT_FALSE(workerItem());
    EXPECT_FALSE(exists(paths.workerPlist()));
  }
}

TEST_F(CoreTest, AFailedCodeDownloadLeavesThePairingRecorded) {
  Account kept = signInHere();
  // The download comes after the server has paired and the token and state are saved, so a failure
  // here keeps the pairing but leaves neither the script nor the app's plist.
  server.on("GET", "/api/worker/bundle.tar.gz", Answer::error(500, "gone"));
  try {
    core.pairWithDevice(kept);
    FAIL();
  } catch (const ServerError& error) {
    EXPECT_EQ(error.description(), "couldn't fetch the worker's code (HTTP 500)");
  }
  EXPECT_TRUE(core.state());
  EXPECT_TRUE(workerItem());
  EXPECT_FALSE(exists(paths.workerScript()));
  EXPECT_FALSE(exists(paths.appPlist()));
  // With the worker reported as not connected, phase() turns to launchctl, which has no running
  // state to give.
  server.setConnected(false);
  EXPECT_EQ(core.phase(), Phase(Offline{"test-mac", "the worker isn't running"}));
}

TEST_F(CoreTest, AFailedKeychainAfterTheServerPairedStoresNothingHere) {
  Account kept = signInHere();
  keychain.store().failWith(std::nullopt);
  // The Keychain starts refusing while the server answers, so reading the device token beforehand
  // still works and it is storing the worker token that fails.
  server.on("POST", "/api/worker/pair/device", [&](const test::RecordedRequest&) {
    keychain.store().failWith(errSecNotAvailable);
    return Answer::json({{"name", "m"}, {"token", "vwt1.t"}, {"server", server.base()}});
  });
  EXPECT_THROW(core.pairWithDevice(kept), Keychain::Failure);
  keychain.store().failWith(std::nullopt);
  EXPECT_FALSE(core.state());
  EXPECT_FALSE(workerItem());
}

// The browser pairing of the command line.
class BrowserPairingTest : public CoreTest {
 protected:
  // The callback the worker pairing's page sends the browser to.
  Url callbackFor(const Url&) {
    // The pair comes from the server's own record instead of the page's address. It is empty if no
    // pairing was started.
    std::string pair = server.lastWorkerPair().value_or("");
    return *Url::parse("vesk-server://paired?pair=" + pair + "&grant=" + server.workerGrantFor(pair));
  }
};

TEST_F(BrowserPairingTest, TheCallbacksGrantBuysTheWorkerToken) {
  std::vector<std::string> lines;
  std::optional<Url> shown;
  // The second argument is the sign-in step: it receives the page to show and returns the address
  // the browser came back to. Its result is what the claim is made from.
  Paired paired = core.pair(
      server.base(),
      [&](const Url& page) {
        shown = page;
        return callbackFor(page);
      },
      [&](const std::string& line) { lines.push_back(line); });
  // The sign-in step runs between the second line and the third, so "Connecting" is announced once
  // a callback has been returned.
  EXPECT_EQ(lines, (std::vector<std::string>{"Starting\u2026", "Waiting for you to sign in\u2026", "Connecting\u2026",
                                             "Installing\u2026"}));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->host, "127.0.0.1");
  std::optional<test::RecordedRequest> start = server.last("POST", "/api/worker/pair/start");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->json()["client"], core.clientID());
  for (const char* key : {"hostname", "os", "machine", "client"}) EXPECT_TRUE(start->json().contains(key)) << key;

  EXPECT_EQ(workerItem()->data, paired.token);
  EXPECT_TRUE(server.knowsWorker(paired.token));
  EXPECT_EQ(core.state()->name, paired.name);
  EXPECT_EQ(core.state()->server, server.base());
  EXPECT_FALSE(core.state()->owner);
  EXPECT_TRUE(exists(paths.workerScript()));
  EXPECT_TRUE(Installer::isOurs(paths.appPlist()));
}

TEST_F(BrowserPairingTest, ACallbackOfAnotherPairingIsRefusedBeforeTheClaim) {
  // One flaw each: another pairing's id, the wrong scheme, an empty grant and the wrong host.
  for (const std::string& back :
       {std::string("vesk-server://paired?pair=other&grant=g"), std::string("vesk://paired?pair=P&grant=g"),
        std::string("vesk-server://paired?pair=P&grant="), std::string("vesk-server://elsewhere?pair=P&grant=g")}) {
    try {
      core.pair(server.base(), [&](const Url&) {
        std::string text = back;
        // P is a placeholder for the id the server just issued. With an id of 42, "pair=P&grant="
        // becomes "pair=42&grant=", so those callbacks fail for their one flaw and not for a
        // foreign id. The "pair=other" case has no match and stays as it is.
        std::size_t at = text.find("pair=P");
        if (at != std::string::npos) text.replace(at, 6, "pair=" + server.lastWorkerPair().value_or(""));
        return *Url::parse(text);
      });
      FAIL() << back;
    } catch (const ServerError& error) {
      EXPECT_EQ(error.description(), "the sign-in came back without this pairing's grant") << back;
    }
  }
  // The check is made locally, so no claim reaches the server for any of the four.
  EXPECT_EQ(server.count("POST", "/api/worker/pair/*/claim"), 0u);
  EXPECT_FALSE(core.state());
  EXPECT_FALSE(workerItem());
}

TEST_F(BrowserPairingTest, ASignInAddressThatIsNoURLStoresNothing) {
  // The start request succeeds, but its url can't be parsed, so pairing has to stop before the
  // sign-in step is called.
  server.once("POST", "/api/worker/pair/start", Answer::json({{"pair", "p"}, {"secret", "s"}, {"url", "not a url"}}));
  bool asked = false;
  try {
    core.pair(server.base(), [&](const Url& page) {
      asked = true;
      return page;
    });
    FAIL();
  } catch (const ServerError& error) {
    EXPECT_EQ(error.description(), "bad sign-in address");
  }
  EXPECT_FALSE(asked);
  EXPECT_FALSE(core.state());
}

TEST_F(BrowserPairingTest, AWorkerInstalledByCommandStopsItBeforeAnyRequest) {
  installedByCommand("mac-studio");
  EXPECT_THROW(core.pair(server.base(), [](const Url& page) { return page; }), InstallError);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(BrowserPairingTest, TheSignInStepsErrorEndsThePairingUnchanged) {
  try {
    // An error thrown by the sign-in step passes through pair() with its text intact, which lets
    // the caller report its own reason.
    core.pair(server.base(), [](const Url&) -> Url { throw ServerError(0, "no callback URL on stdin"); });
    FAIL();
  } catch (const ServerError& error) {
    EXPECT_EQ(error.description(), "no callback URL on stdin");
  }
  EXPECT_FALSE(core.state());
}

TEST_F(BrowserPairingTest, AFailedClaimStoresNothing) {
  for (int status : {400, 401, 403, 404, 429, 500}) {
    // The scripted reply serves one claim, and each round starts a new pairing with a valid
    // callback, so the refusal comes from the claim itself.
    server.once("POST", "/api/worker/pair/*/claim", Answer::error(status, "no"));
    try {
      core.pair(server.base(), [&](const Url& page) { return callbackFor(page); });
      FAIL() << status;
    } catch (const ServerError& error) {
      EXPECT_EQ(error.status, status);
    }
    // State and token are written after a successful claim, so nothing from a failed round can
    // leak into the next.
    EXPECT_FALSE(core.state()) << status;
    EXPECT_FALSE(workerItem()) << status;
  }
}

}  // namespace
}  // namespace vesk
