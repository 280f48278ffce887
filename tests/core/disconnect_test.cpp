/*
 * Checks what is left on the server, in the keychain and in the home folder after
 * core.disconnect() and core.uninstall(). The tests pair or sign in through the fixture, make the
 * call, then read the requests the fake server got, the keychain store, the files and the log of
 * launchctl calls. The server is asked first, and a failed request leaves the local pairing whole
 * unless the call is forced. An uninstall goes through that same step before it removes files, so
 * its fixture derives from the one for disconnecting.
 */
#include <gtest/gtest.h>

#include "base/atomic_file.hpp"
#include "core/core_fixture.hpp"
#include "core/uninstall.hpp"

namespace vesk {
namespace {

using test::Answer;
using test::FakeServer;

class DisconnectTest : public test::CoreFixture {
 protected:
  // The files an install leaves, besides the pairing.
  void installHere() {
    std::string bundle = FakeServer::defaultBundle();
    Installer::installCode(bundle, paths);
    // The second install of the same bundle moves the first copy to scripts.prev and assets.prev,
    // so an uninstall has both generations to remove.
    Installer::installCode(bundle, paths);
    Installer::writeName("test-mac", paths);
    Installer::setOpenAtLogin(true, paths, EXECUTABLE);
    // The test that keeps notes.txt lists these three names again, so a name added here belongs
    // there too.
    for (const char* extra : {"update-pending.json", "update-state.json", "session-index"}) {
      touch(paths.dest() / extra);
    }
  }

  // The saved state, the worker's keychain item and its plist must agree. A pairing removed only
  // in part fails here for either value of `paired`.
  void expectPaired(bool paired) {
    EXPECT_EQ(core.state().has_value(), paired);
    EXPECT_EQ(workerItem().has_value(), paired);
    EXPECT_EQ(exists(paths.workerPlist()), paired);
  }
};

TEST_F(DisconnectTest, WithoutAPairingNothingHappens) {
  core.disconnect();
  core.disconnect(true);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(launchctlCalls().empty());
}

TEST_F(DisconnectTest, LeavesTheServerThenRemovesThePairingHere) {
  std::string token = pairHere();
  installHere();
  core.disconnect();
  std::optional<test::RecordedRequest> leave = server.last("DELETE", "/api/worker/self");
  ASSERT_TRUE(leave);
  EXPECT_EQ(leave->header("Authorization"), "Bearer " + token);
  EXPECT_EQ(leave->header("X-Chorvo-Worker"), "test-mac");
  EXPECT_FALSE(server.knowsWorker(token));
  expectPaired(false);
  EXPECT_EQ(launchctlCalls(), std::vector<std::string>{"bootout " + workerTarget()});
  EXPECT_EQ(core.phase(), Phase(NotPaired{}));
  // The code, the name and the login agent stay for the next pairing.
  EXPECT_TRUE(exists(paths.workerScript()));
  EXPECT_TRUE(exists(paths.nameFile()));
  EXPECT_TRUE(exists(paths.appPlist()));
}

TEST_F(DisconnectTest, AServerThatFailsStopsItUnlessForced) {
  // The empty optional is a server that can't be reached, the numbers are error answers. 401 is
  // left out because it counts as done, as the next test shows.
  for (std::optional<int> status : {std::optional<int>(), std::optional<int>(500), std::optional<int>(403)}) {
    auto other = std::make_unique<FakeServer>();
    // Copied before the server may be destroyed: after other.reset() the address is still needed
    // for the state and the keychain account, which must name the same server.
    std::string base = other->base();
    if (status)
      other->on("DELETE", "/api/worker/self", Answer::error(*status, "no"));
    else
      other.reset();
    Keychain::save("vwt1.t", keychainAccount(base));
    State{base, "test-mac", 1.0, std::nullopt}.save(paths);
    Installer::writePlist(Installer::workerAgent(paths, EXECUTABLE), paths.workerPlist());

    // The call without force comes first, since it must leave the whole pairing for the forced
    // call to remove.
    EXPECT_ANY_THROW(core.disconnect(false));
    EXPECT_TRUE(core.state());
    EXPECT_TRUE(keychain.store().item(KEYCHAIN_SERVICE, keychainAccount(base)));
    EXPECT_TRUE(exists(paths.workerPlist()));
    EXPECT_TRUE(launchctlCalls().empty());

    EXPECT_NO_THROW(core.disconnect(true));
    EXPECT_FALSE(core.state());
    EXPECT_FALSE(keychain.store().item(KEYCHAIN_SERVICE, keychainAccount(base)));
    EXPECT_FALSE(exists(paths.workerPlist()));
    // The rounds share one log. Without this, the forced call's bootout would break the next
    // round's check that nothing was called.
    std::filesystem::remove(launchctlLog());
  }
}

TEST_F(DisconnectTest, AServerThatNoLongerKnowsTheWorkerCountsAsDone) {
  pairHere();
  server.on("DELETE", "/api/worker/self", Answer::error(401, "who"));
  core.disconnect();
  expectPaired(false);
}

TEST_F(DisconnectTest, WithoutANameOrTokenTheServerIsNotAsked) {
  // First a pairing without a name, then one with a name but no token in the keychain. The request
  // count at the end covers both.
  State{server.base(), std::nullopt, 1.0, std::nullopt}.save(paths);
  core.disconnect();
  EXPECT_FALSE(core.state());
  State{server.base(), "test-mac", 1.0, std::nullopt}.save(paths);
  core.disconnect();
  EXPECT_FALSE(core.state());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(DisconnectTest, AWorkerInstalledByCommandIsNeitherStoppedNorRemoved) {
  pairHere();
  installedByCommand("mac-studio");
  core.disconnect();
  EXPECT_TRUE(launchctlCalls().empty());
  // The plist stays while the state and the keychain item go, so expectPaired(), which wants all
  // three alike, can't be used here.
  EXPECT_TRUE(exists(paths.workerPlist()));
  EXPECT_FALSE(core.state());
  EXPECT_FALSE(workerItem());
}

class UninstallTest : public DisconnectTest {
 protected:
  void siblingHere() {
    touch(paths.agents() / "ai.zyv.quorral.plist");
    touch(paths.home / "Applications/Quorral.app/Contents/MacOS/Quorral");
  }
};

TEST_F(UninstallTest, RemovesEverythingTheApplicationInstalled) {
  std::string token = pairHere();
  std::string deviceToken = *signInHere().token();
  installHere();
  siblingHere();
  touch(paths.log(), "log line\n");

  core.uninstall();

  EXPECT_FALSE(server.knowsWorker(token));
  EXPECT_FALSE(server.knowsDevice(deviceToken));
  EXPECT_EQ(server.count("DELETE", "/api/devices/*"), 1u);
  EXPECT_EQ(keychain.store().count(), 0u);
  EXPECT_FALSE(exists(paths.dest()));
  EXPECT_FALSE(exists(paths.workerPlist()));
  EXPECT_FALSE(exists(paths.appPlist()));
  EXPECT_FALSE(exists(paths.appSupport()));
  EXPECT_FALSE(exists(paths.agents() / "ai.zyv.quorral.plist"));
  EXPECT_FALSE(exists(paths.home / "Applications/Quorral.app"));
  EXPECT_TRUE(exists(paths.home / "Applications"));
  EXPECT_TRUE(exists(paths.log()));
  std::vector<std::string> calls = launchctlCalls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "bootout " + Installer::domain() + "/ai.zyv.quorral"), calls.end());
  // One bootout comes from the disconnect and one from the local removal that follows. Without a
  // pairing only the second happens, as the test that only signs in shows.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "bootout " + workerTarget()), 2);
}

TEST_F(UninstallTest, KeepsTheWorkerFolderWhenTheWorkerLeftAnotherFileThere) {
  pairHere();
  installHere();
  // The folder goes only once it is empty, so a file the uninstall doesn't know keeps it, while
  // the known names around it still go.
  touch(paths.dest() / "notes.txt");
  core.uninstall();
  EXPECT_TRUE(exists(paths.dest() / "notes.txt"));
  for (const char* gone : {"scripts", "assets", "scripts.prev", "assets.prev", "name", "update-pending.json",
                           "update-state.json", "session-index"}) {
    EXPECT_FALSE(exists(paths.dest() / gone)) << gone;
  }
}

TEST_F(UninstallTest, RemovesWhatAKilledInstallLeft) {
  pairHere();
  installHere();
  // The names end in a number, so a fixed list can't hold them. One that stayed would keep the
  // worker folder from going.
  for (const char* left : {".scripts.new-1/worker.py", ".assets.new-1/a.txt", ".scripts.prev.old-2/worker.py",
                           ".assets.prev.old-2/a.txt"}) {
    touch(paths.dest() / left);
  }
  core.uninstall();
  EXPECT_FALSE(exists(paths.dest()));
}

TEST_F(UninstallTest, LeavesAWorkerInstalledByCommandAndTheSiblingAlone) {
  pairHere();
  signInHere();
  installedByCommand("mac-studio");
  Installer::installCode(FakeServer::defaultBundle(), paths);
  Installer::setOpenAtLogin(true, paths, EXECUTABLE);
  siblingHere();

  core.uninstall();

  EXPECT_EQ(server.count("DELETE", "/api/worker/self"), 0u);
  EXPECT_EQ(server.count("DELETE", "/api/devices/*"), 1u);
  EXPECT_EQ(keychain.store().count(), 0u);
  EXPECT_TRUE(exists(paths.workerPlist()));
  EXPECT_TRUE(exists(paths.workerScript()));
  EXPECT_EQ(readFile(paths.nameFile()), "mac-studio\n");
  EXPECT_TRUE(exists(paths.agents() / "ai.zyv.quorral.plist"));
  EXPECT_TRUE(exists(paths.home / "Applications/Quorral.app"));
  EXPECT_FALSE(exists(paths.appPlist()));
  EXPECT_FALSE(exists(paths.appSupport()));
  EXPECT_TRUE(launchctlCalls().empty());
}

TEST_F(UninstallTest, AFailedDisconnectRemovesNothingUnlessForced) {
  pairHere();
  signInHere();
  installHere();
  server.on("DELETE", "/api/worker/self", Answer::error(503, "busy"));
  // The disconnect fails before anything else has run, so the account, the device's item, the code
  // and the login agent are all still there.
  EXPECT_THROW(core.uninstall(), ServerError);
  expectPaired(true);
  EXPECT_TRUE(core.account());
  EXPECT_TRUE(deviceItem());
  EXPECT_TRUE(exists(paths.workerScript()));
  EXPECT_TRUE(exists(paths.appPlist()));
  EXPECT_EQ(server.count("DELETE", "/api/devices/*"), 0u);

  core.uninstall(true);
  EXPECT_FALSE(exists(paths.appSupport()));
  EXPECT_FALSE(exists(paths.dest()));
  EXPECT_EQ(keychain.store().count(), 0u);
}

TEST_F(UninstallTest, WithoutAPairingItStillSignsOutAndCleansUp) {
  signInHere();
  Installer::setOpenAtLogin(true, paths, EXECUTABLE);
  core.uninstall();
  EXPECT_EQ(server.count("DELETE", "/api/devices/*"), 1u);
  EXPECT_EQ(keychain.store().count(), 0u);
  EXPECT_FALSE(exists(paths.appSupport()));
  EXPECT_FALSE(exists(paths.appPlist()));
  EXPECT_EQ(launchctlCalls(), (std::vector<std::string>{"bootout " + workerTarget(),
                                                        "bootout " + Installer::domain() + "/ai.zyv.quorral"}));
}

TEST_F(UninstallTest, TheLocalHalfNeverFailsOnAnEmptyHome) {
  EXPECT_NO_THROW(Installer::uninstall(paths, std::nullopt));
  EXPECT_NO_THROW(Installer::uninstall(paths, std::string("https://x.example")));
  EXPECT_NO_THROW(Installer::disconnect(paths, "https://x.example"));
}

}  // namespace
}  // namespace vesk
