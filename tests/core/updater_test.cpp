/*
 * Drives the updater through whole checks against a fake HTTP server, with a manual main queue in
 * place of real time and a throwaway home folder in place of the user's. A test publishes an
 * offer, runs a check to its end, then reads the phase, the log, the cache folder and the
 * installed bundle to see how far the update got. Relaunches, registrations and launchctl calls
 * are recorded instead of carried out. Two tests need a second process, one to be killed in the
 * middle of a download and one to quit during it; they fork and use the server's held answers to
 * fix the moment.
 */
#include "core/updater.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include <cstdlib>

#include "base/bundle.hpp"
#include "base/main_queue.hpp"
#include "base/programs.hpp"
#include "base/sha256.hpp"
#include "base/task_runner.hpp"
#include "core/core.hpp"
#include "core/launch_agents.hpp"
#include "foundation/account.hpp"
#include "foundation/state.hpp"
#include "platform/appkit/application.hpp"
#include "platform/launchservices.hpp"
#include "support/child_process.hpp"
#include "support/fake_server.hpp"
#include "testing/manual_main_queue.hpp"
#include "update_fixture.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// Sixteen letters and digits, the form the updater accepts: the tests below see 15 and 17
// characters refused, and also 16 with a dot, a space or slashes among them. The same text is part
// of the download path and becomes the name of the image in the cache.
constexpr const char* BUILD = "abcdefgh12345678";
constexpr const char* DOWNLOAD = "/download/mac/abcdefgh12345678.dmg";
// One sentence covers both a wrong size and a wrong digest, so a test that expects it can't tell
// which of the two comparisons failed.
const char* const CHANGED = "the download arrived changed (its size or SHA-256 isn't the server's)";

// Each test starts with an installed copy marked "old" and an updater that believes it runs from
// there. Nothing is offered until the test calls offer() or scripts the server itself.
class UpdaterTest : public test::UpdateFixture {
 protected:
  // The pairing state is saved first because it is what points the updater at the fake server. The
  // bundle is built with source "old", the same answer that make() gives for the running copy, so
  // an offer with source "new" counts as an update.
  UpdaterTest() {
    State{server.base(), "test-mac", 1.0, std::nullopt}.save(paths);
    test::AppSpec running;
    running.marker = "old";
    running.source = "old";
    makeApp(installed(), running);
    ::setenv("VESK_TEST_LAUNCHCTL_LOG", (home() / "launchctl.log").c_str(), 1);
    registrations_.emplace([this](const fs::path& url, bool update) { registered.push_back({url, update}); });
    updater = make(installed());
  }
  // The updater goes first, while the registration recorder and the launchctl log variable are
  // still in place, so nothing it does on its way out reaches the real ones.
  ~UpdaterTest() override {
    updater.reset();
    registrations_.reset();
    ::unsetenv("VESK_TEST_LAUNCHCTL_LOG");
  }

  fs::path installed() const { return home() / "Applications/Vesk.app"; }
  fs::path caches() const { return home() / "Library/Caches/ai.zyv.vesk-mac/Updates"; }

  // Builds an updater for any bundle path. The running source is fixed at "old" whatever the
  // bundle holds, and a relaunch only adds to the list. The callbacks capture the fixture, so the
  // updater must not outlive it. installNow is left unset here, which makes a check stop once the
  // copy is staged.
  std::shared_ptr<Updater> make(const fs::path& bundle) {
    Updater::RunningCopy copy;
    copy.bundle = bundle;
    copy.source = [] { return std::optional<std::string>("old"); };
    copy.relaunch = [this](const fs::path& app, bool background) { relaunches.push_back({app, background}); };
    std::shared_ptr<Updater> made = Updater::create(Core(paths, "/x/Vesk"), copy);
    made->onChange = [this] { ++changes; };
    return made;
  }

  // The offer of an image holding `app`, served at its download path.
  json offer(const std::optional<test::AppSpec>& app = test::AppSpec{}) {
    // Kept in the fixture because later steps compare a downloaded file with these bytes or serve
    // a damaged copy of them. With no app given, the image is a valid download that holds no
    // Vesk.app.
    image = makeImageBytes(app);
    server.serve(DOWNLOAD, image);
    // Size and digest are taken from the image just made, so the offer is consistent even when the
    // app inside is a bad one. Tests for refusals change one field of the returned value and
    // publish it again.
    json answer = {{"available", true},
                   {"name", "Vesk.dmg"},
                   {"version", "2.300.0"},
                   {"size", image.size()},
                   {"sha256", Sha256::hex(image)},
                   {"build", BUILD},
                   {"source", "new"},
                   {"url", DOWNLOAD},
                   {"min_macos", "13.0"}};
    server.setMacApp(answer);
    return answer;
  }

  // Runs one check to its end on the manual main queue.
  void check(bool manual) {
    bool finished = false;
    updater->check(manual, [&] { finished = true; });
    // A fatal assertion leaves only this helper: the test is marked as failed, but the calling
    // test goes on to its next line.
    ASSERT_TRUE(queue.runUntil([&] { return finished; }));
  }

  std::string failure() const {
    if (const auto* failed = std::get_if<UpdatePhase::Failed>(&updater->phase())) return failed->message;
    // A text that no real failure has, so comparing against an expected sentence fails with a
    // readable message when the phase is some other one.
    return "<not failed>";
  }

  // Looks only at the top level of the cache folder and passes over "staged", so it answers
  // whether an image or a partial download was left behind. A cache folder that was never made
  // holds nothing.
  bool cacheHoldsFiles() const {
    if (!fs::exists(caches())) return false;
    for (const auto& entry : fs::directory_iterator(caches())) {
      if (entry.path().filename() != "staged") return true;
    }
    return false;
  }

  std::vector<std::string> launchctlCalls() const {
    std::vector<std::string> lines;
    std::istringstream text(read(home() / "launchctl.log"));
    for (std::string line; std::getline(text, line);) {
      // The fixture's word for a file that isn't there is no call, so a launchctl that never ran
      // gives an empty list.
      if (line != "<missing>") lines.push_back(line);
    }
    return lines;
  }

  testing_only::ScopedProgram launchctl{Program::launchctl, std::string(VESK_TEST_BIN) + "/launchctl"};
  // Must stay above the reference below, which is bound from it: members are initialized in the
  // order they are declared.
  ScopedManualMainQueue scope;
  ManualMainQueue& queue = scope.queue();
  Paths paths{home()};
  test::FakeServer server;
  std::string image;
  std::shared_ptr<Updater> updater;
  int changes = 0;
  std::vector<std::pair<fs::path, bool>> relaunches;
  std::vector<std::pair<fs::path, bool>> registered;
  // Optional so that the constructor can start recording once the app is built, and the destructor
  // can stop it after the updater has gone.
  std::optional<LaunchServices::testing_only::ScopedRegistrationRecorder> registrations_;
  appkit::testing_only::ScopedFreshApplication freshApplication;
};

TEST_F(UpdaterTest, TheServerIsTheAccountsThenThePairingStatesThenTheCores) {
  Account{"https://a.example", "device-1", std::nullopt, 1.0}.save(paths);
  EXPECT_EQ(updater->server(), "https://a.example");
  // Each removal uncovers the next source in line: the account's address hides the pairing
  // state's, and that one hides the core's. The updater is the same throughout, so the address is
  // looked up at each call.
  Account::remove(paths);
  EXPECT_EQ(updater->server(), server.base());
  State::remove(paths);
  Core(paths).setServer("c.example");
  EXPECT_EQ(updater->server(), "https://c.example");
}

TEST_F(UpdaterTest, ChecksComeTwentySecondsAfterStartThenEveryFourHours) {
  updater->start();
  // Tests the limit from both sides: at 19.9 s no request may have gone out, and the 0.1 s that
  // follows reaches the 20 s exactly.
  queue.advance(MainQueue::Duration(19.9));
  EXPECT_EQ(server.count("GET", "/api/mac-app"), 0u);
  queue.advance(MainQueue::Duration(0.1));
  ASSERT_TRUE(queue.runUntil([&] { return updater->phase() == UpdatePhase(UpdatePhase::Current{}); }));
  EXPECT_EQ(server.count("GET", "/api/mac-app"), 1u);

  // The four-hour timer counts from start(), not from the first check: it comes
  // due 20 s short of four hours from here.
  server.setMacApp({{"available", false}, {"version", "2.301.0"}});
  // With the 20 s already gone, the clock now stands at 20 + (CHECK_EVERY - 21) = CHECK_EVERY - 1,
  // one second before the timer is due.
  queue.advance(MainQueue::Duration(CHECK_EVERY - 20 - 1));
  EXPECT_EQ(server.count("GET", "/api/mac-app"), 1u);
  queue.advance(MainQueue::Duration(1));
  // Waits for the new version rather than for the phase: the phase has been current since the
  // first check and could match before the second answer arrives.
  ASSERT_TRUE(queue.runUntil([&] { return updater->latest() && updater->latest()->version == "2.301.0"; }));
  EXPECT_EQ(server.count("GET", "/api/mac-app"), 2u);

  // Once the updater is gone its timers do nothing.
  updater.reset();
  queue.advance(MainQueue::Duration(CHECK_EVERY * 2));
  EXPECT_EQ(server.count("GET", "/api/mac-app"), 2u);
}

TEST_F(UpdaterTest, ACheckWhileAnotherRunsChangesNothing) {
  server.on("GET", "/api/mac-app", test::Answer::json({{"available", false}}).held());
  bool first = false;
  updater->check(false, [&] { first = true; });
  // The second check must start while the first is surely under way, so the test goes on only once
  // the server has the request in hand.
  ASSERT_TRUE(server.waitForHolding(1));
  bool second = false;
  updater->check(true, [&] { second = true; });
  // Draining is enough for the second check, since it ends without asking the server. Its callback
  // still runs, so a caller waiting for the end isn't left hanging.
  queue.drain();
  EXPECT_TRUE(second);
  // The running check is an automatic one and doesn't announce itself, so the phase is still idle
  // and no change was reported. The manual check that came second must not turn it to checking
  // either.
  EXPECT_EQ(updater->phase(), UpdatePhase(UpdatePhase::Idle{}));
  EXPECT_EQ(changes, 0);
  server.release();
  ASSERT_TRUE(queue.runUntil([&] { return first; }));
  EXPECT_EQ(updater->phase(), UpdatePhase(UpdatePhase::Current{}));
  EXPECT_EQ(server.count("GET", "/api/mac-app"), 1u);
}

TEST_F(UpdaterTest, TheBuildThatRunsIsCurrent) {
  json answer = offer();
  // The only difference from an offer that would be taken. The source alone decides here: the
  // version, size and digest still describe a complete update, yet nothing is downloaded.
  answer["source"] = "old";
  server.setMacApp(answer);
  check(true);
  EXPECT_EQ(updater->phase(), UpdatePhase(UpdatePhase::Current{}));
  ASSERT_TRUE(updater->latest());
  EXPECT_EQ(updater->latest()->source, "old");
  EXPECT_EQ(changes, 2);  // checking, then current
  EXPECT_EQ(server.count("GET", DOWNLOAD), 0u);
}

TEST_F(UpdaterTest, OffersThatAreNotToTakeOrDontDecode) {
  struct Case {
    const char* name;
    std::function<void(json&)> change;
    std::optional<std::string> failure;  // nothing: current
  };
  // Three kinds of outcome: no failure means the offer is passed over as if the app were current,
  // "decoding" is a marker for any failure, and other text must match exactly. A missing field is
  // passed over, but one of the wrong type fails the check. The path used as a build is 16
  // characters long and the numeric build has 16 digits, so length alone would let both through.
  const std::vector<Case> cases = {
      {"not available", [](json& o) { o["available"] = false; }, std::nullopt},
      {"no name", [](json& o) { o.erase("name"); }, std::nullopt},
      {"another name", [](json& o) { o["name"] = "Vesk.zip"; }, std::nullopt},
      {"no version", [](json& o) { o.erase("version"); }, std::nullopt},
      {"an older version", [](json& o) { o["version"] = "2.0.0"; }, std::nullopt},
      {"no source", [](json& o) { o.erase("source"); }, std::nullopt},
      {"no build", [](json& o) { o.erase("build"); }, std::nullopt},
      {"a 15-character build", [](json& o) { o["build"] = "abcdefgh1234567"; }, std::nullopt},
      {"a build that is a path", [](json& o) { o["build"] = "../../../../x/yz"; }, std::nullopt},
      {"no digest", [](json& o) { o.erase("sha256"); }, std::nullopt},
      {"a short digest", [](json& o) { o["sha256"] = std::string(63, 'a'); }, std::nullopt},
      {"no size", [](json& o) { o.erase("size"); }, std::nullopt},
      {"size 0", [](json& o) { o["size"] = 0; }, std::nullopt},
      {"a newer system", [](json& o) { o["min_macos"] = "99.0"; }, std::nullopt},
      {"no download path", [](json& o) { o.erase("url"); }, "the server named no download"},
      {"a relative download path", [](json& o) { o["url"] = "download/mac"; }, "the server named no download"},
      {"available as text", [](json& o) { o["available"] = "yes"; }, "decoding"},
      {"size as text", [](json& o) { o["size"] = "12"; }, "decoding"},
      {"a fractional size", [](json& o) { o["size"] = 12.5; }, "decoding"},
      {"version as a number", [](json& o) { o["version"] = 2; }, "decoding"},
      {"build as a number", [](json& o) { o["build"] = 1234567890123456; }, "decoding"},
  };
  json good = offer();
  for (const Case& c : cases) {
    // A fresh copy for each case, so that exactly one thing is wrong at a time. The updater is
    // shared by all the cases, which also shows that a failed check doesn't block the next.
    json answer = good;
    c.change(answer);
    server.setMacApp(answer);
    check(true);
    if (!c.failure) {
      EXPECT_EQ(updater->phase(), UpdatePhase(UpdatePhase::Current{})) << c.name;
    } else if (*c.failure == "decoding") {
      // The wording of a decoding error isn't fixed here, only that a manual check ends in
      // failure.
      EXPECT_TRUE(updater->phase().is<UpdatePhase::Failed>()) << c.name;
    } else {
      EXPECT_EQ(failure(), *c.failure) << c.name;
    }
  }
  EXPECT_EQ(server.count("GET", DOWNLOAD), 0u);
  EXPECT_FALSE(cacheHoldsFiles());
}

TEST_F(UpdaterTest, ACopyOutsideApplicationsIsToldToDownloadByHand) {
  test::AppSpec running;
  running.source = "old";
  makeApp(home() / "Downloads/Vesk.app", running);
  // Replaces the fixture's updater; the copy in Applications stays on disk but is no longer the
  // one taken to be running.
  updater = make(home() / "Downloads/Vesk.app");
  offer();
  check(false);
  // The place is judged before anything is fetched: the check ends with the version to get by
  // hand, the reason goes to the log, and the image is never requested.
  EXPECT_EQ(updater->phase(), UpdatePhase(UpdatePhase::Manual{"2.300.0"}));
  EXPECT_EQ(updater->cantUpdateHere(), "Vesk isn't in Applications");
  EXPECT_EQ(logLines(), std::vector<std::string>{"updater: Vesk 2.300.0 is out; Vesk isn't in Applications"});
  EXPECT_EQ(server.count("GET", DOWNLOAD), 0u);
}

TEST_F(UpdaterTest, AnExecutableOutsideABundleIsNeverReplaced) {
  // Its folder lies in a folder named Applications, but it is no bundle to swap.
  write(home() / "Applications/vesk/Vesk", "#!/bin/sh\n");
  updater = make(home() / "Applications/vesk");
  EXPECT_EQ(updater->cantUpdateHere(), "Vesk isn't in Applications");
  // The test program itself runs outside a bundle, so this shows the fallback: the folder of the
  // executable stands where a bundle path would be.
  EXPECT_EQ(Updater::RunningCopy::current().bundle, executablePath().parent_path());
}

TEST_F(UpdaterTest, ACopyThisAccountCantChangeIsToldToDownloadByHand) {
  EXPECT_EQ(updater->cantUpdateHere(), std::nullopt);
  // Setting the attribute needs privileges and a file system that supports it, hence the skip. The
  // line before has shown that the same folder is fine without it.
  if (!test::setImmutable(installed().parent_path(), true)) GTEST_SKIP() << "no immutable attribute here";
  std::optional<std::string> reason = updater->cantUpdateHere();
  // Cleared before the result is compared, so that the folder can be removed again whatever the
  // comparison says.
  test::setImmutable(installed().parent_path(), false);
  EXPECT_EQ(reason, "this account can't change " + installed().parent_path().string());
}

TEST_F(UpdaterTest, AnUnreachableServer) {
  // Saved after the updater was made, so the failure below also shows that a check reads the
  // address anew. The fake server would answer properly, and success would mean the old address
  // was used.
  State{"http://127.0.0.1:1", "test-mac", 1.0, std::nullopt}.save(paths);
  server.setMacApp({{"available", false}});

  check(true);
  EXPECT_EQ(failure(), "Could not connect to the server.");

  // An automatic check only logs it, and goes back to idle.
  check(false);
  EXPECT_EQ(updater->phase(), UpdatePhase(UpdatePhase::Idle{}));
  std::vector<std::string> lines = logLines();
  // One line from each check: the manual failure is logged as well as shown.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "updater: Error Domain=NSURLErrorDomain Code=-1004 \"Could not connect to the server.\"");
}

TEST_F(UpdaterTest, AnAutomaticCheckStagesTheUpdateAndWaitsForItsMoment) {
  offer();
  check(false);
  // One check goes all the way through download, verification and staging, then stops: without
  // installNow's consent the installed copy stays untouched.
  EXPECT_EQ(updater->phase(), UpdatePhase(UpdatePhase::Ready{"2.300.0"}));
  ASSERT_TRUE(updater->staged());
  EXPECT_EQ(updater->staged()->app, caches() / "staged/Vesk.app");
  EXPECT_EQ(read(caches() / "staged/Vesk.app/Contents/v"), "new");
  EXPECT_FALSE(cacheHoldsFiles());  // the image is removed once staged
  EXPECT_EQ(logLines(), std::vector<std::string>{"updater: Vesk 2.300.0 (new) downloaded and checked"});
  EXPECT_EQ(read(installed() / "Contents/v"), "old");
  EXPECT_TRUE(relaunches.empty());
  auto sent = server.last("GET", DOWNLOAD);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->header("User-Agent"), std::string("Vesk-Mac/") + VERSION);

  // While it is ready the server isn't asked again; nothing may be installed yet.
  check(false);
  EXPECT_EQ(server.count("GET", "/api/mac-app"), 1u);
  EXPECT_EQ(read(installed() / "Contents/v"), "old");

  // At the next check that may install, it goes in and relaunches in the background.
  updater->installNow = [] { return true; };
  check(false);
  EXPECT_EQ(read(installed() / "Contents/v"), "new");
  // The second value is the background flag. It is true because the check that triggered the
  // install was automatic; the request count below shows that the staged copy was used without
  // asking again.
  EXPECT_EQ(relaunches, (std::vector<std::pair<fs::path, bool>>{{installed(), true}}));
  EXPECT_EQ(server.count("GET", "/api/mac-app"), 1u);
}

TEST_F(UpdaterTest, AStagingThatMayInstallAtOnceDoesSo) {
  updater->installNow = [] { return true; };
  offer();
  check(true);
  EXPECT_EQ(read(installed() / "Contents/v"), "new");
  // In the background although the check was manual: the install follows from a staging just
  // finished. Compare the test below, where a manual check finds a copy ready and relaunches in
  // front.
  EXPECT_EQ(relaunches, (std::vector<std::pair<fs::path, bool>>{{installed(), true}}));
  EXPECT_EQ(registered, (std::vector<std::pair<fs::path, bool>>{{installed(), true}}));
  // The staged copy is used up by the install, while the phase stays ready until the process is
  // replaced.
  EXPECT_FALSE(updater->staged());
  EXPECT_EQ(updater->phase(), UpdatePhase(UpdatePhase::Ready{"2.300.0"}));
  EXPECT_EQ(logLines().back(), "updater: Vesk 2.300.0 is in place at " + installed().string());
}

TEST_F(UpdaterTest, AManualCheckWithACopyReadyInstallsInFrontWhenAllowed) {
  offer();
  check(false);
  ASSERT_TRUE(updater->phase().is<UpdatePhase::Ready>());

  check(true);  // installNow says no
  EXPECT_EQ(read(installed() / "Contents/v"), "old");
  EXPECT_TRUE(relaunches.empty());

  updater->installNow = [] { return true; };
  check(true);
  EXPECT_EQ(read(installed() / "Contents/v"), "new");
  EXPECT_EQ(relaunches, (std::vector<std::pair<fs::path, bool>>{{installed(), false}}));
  EXPECT_EQ(server.count("GET", "/api/mac-app"), 1u);
}

TEST_F(UpdaterTest, DownloadFailures) {
  struct Case {
    const char* name;
    std::function<void(json& offer, std::string& body)> change;
    std::string sentence;
  };
  // Three cases damage the body and keep the offer, one keeps the body and changes the offer.
  // Flipping one bit in the middle leaves the size as it was, so only the digest can catch it.
  const std::vector<Case> cases = {
      {"one byte short", [](json&, std::string& b) { b.pop_back(); }, CHANGED},
      {"one byte long", [](json&, std::string& b) { b += 'x'; }, CHANGED},
      {"another digest", [](json& o, std::string&) { o["sha256"] = std::string(64, '0'); }, CHANGED},
      {"changed bytes", [](json&, std::string& b) { b[b.size() / 2] ^= 1; }, CHANGED},
  };
  for (const Case& c : cases) {
    // Publishes a good offer and image again, which undoes the damage of the case before.
    json answer = offer();
    std::string body = image;
    c.change(answer, body);
    server.setMacApp(answer);
    // Must come after offer(), which serves the intact image at the same path.
    server.serve(DOWNLOAD, body);
    check(true);
    EXPECT_EQ(failure(), c.sentence) << c.name;
    EXPECT_FALSE(cacheHoldsFiles()) << c.name;
  }
}

TEST_F(UpdaterTest, ADownloadThatIsntThereIsNeitherKeptNorStaged) {
  json answer = offer();
  // The size and digest in the offer are still right for the real image. The expected sentence
  // names the status, so the status is judged before the body is compared.
  answer["url"] = "/download/mac/other.dmg";
  server.setMacApp(answer);
  server.on("GET", "/download/mac/other.dmg", test::Answer::text(404, "no such file"));
  check(true);
  EXPECT_EQ(failure(), "the download answered HTTP 404");
  EXPECT_FALSE(cacheHoldsFiles());
  EXPECT_FALSE(fs::exists(caches() / "staged"));
}

TEST_F(UpdaterTest, AnUpperCaseDigestIsAccepted) {
  json answer = offer();
  std::string digest = answer["sha256"];
  // Hexadecimal digits mean the same in either case, so the comparison must not depend on it.
  std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
  answer["sha256"] = digest;
  server.setMacApp(answer);
  check(true);
  EXPECT_EQ(updater->phase(), UpdatePhase(UpdatePhase::Ready{"2.300.0"}));
}

TEST_F(UpdaterTest, DownloadRefusesABuildThatIsNoPlainFileName) {
  json answer = offer();
  MacAppInfo info = MacAppInfo::decode(answer);
  // Calls the download directly, without the check that sorts out such offers earlier, so it has
  // to refuse them itself. The first three have the right length of 16 and fail on a slash, a dot
  // or a space; the last has 17 characters.
  for (const char* build : {"../../../../x/yz", "abcdefgh1234567.", "abcdefgh 1234567", "abcdefgh123456789"}) {
    info.build = build;
    try {
      Updater::download(info, server.base(), caches());
      ADD_FAILURE() << build;
    } catch (const UpdateError& error) {
      EXPECT_EQ(error.description(), "the server named no download") << build;
    }
  }
  info.build = BUILD;
  // Starts with a slash like a proper path, but two slashes introduce a host name in a URL, so it
  // could lead away from the server.
  info.url = "//elsewhere.example/x.dmg";
  EXPECT_THROW(Updater::download(info, "", caches()), UpdateError);
  EXPECT_EQ(server.count("GET", DOWNLOAD), 0u);

  // The counter-check: with both fields good again the same call succeeds. The file is named after
  // the build, which is why a build with path parts in it can't be let through.
  info.url = DOWNLOAD;
  EXPECT_EQ(Updater::download(info, server.base(), caches()), caches() / (std::string(BUILD) + ".dmg"));
}

TEST_F(UpdaterTest, AnEarlierDownloadOfTheSameBuildIsReplaced) {
  json answer = offer();
  write(caches() / (std::string(BUILD) + ".dmg"), "left from before");
  fs::path file = Updater::download(MacAppInfo::decode(answer), server.base(), caches());
  EXPECT_EQ(read(file), image);
}

TEST_F(UpdaterTest, AFolderWhereTheImageGoesIsRemovedWithWhatItHolds) {
  json answer = offer();
  // Takes the image's own name for a folder that isn't empty. A file can't simply replace such a
  // folder, so the download has to clear it away first.
  write(caches() / (std::string(BUILD) + ".dmg") / "inside" / "file", "in the way");
  fs::path file = Updater::download(MacAppInfo::decode(answer), server.base(), caches());
  EXPECT_EQ(read(file), image);
}

// Serves one request on 127.0.0.1 with a body cut off midway: the length it
// announces, then only the first half, then the connection ends.
class CutTransfer {
 public:
  // Binds with no port chosen, lets the system pick one and reads it back. The socket listens
  // before the thread starts, so base() is usable as soon as the object exists: a client that
  // connects before accept() waits in the queue.
  explicit CutTransfer(std::string body) : body_(std::move(body)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("couldn't listen");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The shutdown wakes a thread still waiting in accept(), so the join ends even if no client ever
  // came. The listener is closed only after the join, when the thread can no longer be using the
  // descriptor.
  ~CutTransfer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::string request;
    char buffer[4096];
    // Reads up to the blank line that ends the headers before answering. Closing a socket with
    // unread input can reset the connection, and the client might then lose the half body meant
    // for it.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    // For a body of 1000 bytes this announces 1000 and sends 500, so the client can tell from the
    // length that the transfer was cut.
    std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(body_.size()) +
        "\r\n\r\n" + body_.substr(0, body_.size() / 2);
    ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
    ::close(connection);
  }

  std::string body_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(UpdaterTest, ATransferCutMidwayFailsAsTheConnectionAndLeavesNothing) {
  MacAppInfo info = MacAppInfo::decode(offer());
  CutTransfer cut(image);
  try {
    Updater::download(info, cut.base(), caches());
    ADD_FAILURE() << "a cut transfer passed for a whole one";
  } catch (const URLError& error) {
    // Reported as a lost connection and not as a changed download: the half that arrived is never
    // judged by size or digest. An exception of another type isn't caught here and fails the test.
    EXPECT_EQ(error.code, URLError::networkConnectionLost);
  }
  EXPECT_FALSE(cacheHoldsFiles());
}

TEST_F(UpdaterTest, TheFilesOfADownloadKilledMidwayGoAtTheNextDownload) {
  MacAppInfo info = MacAppInfo::decode(offer());
  server.on("GET", DOWNLOAD, test::Answer::text(200, image, "application/octet-stream").held());
  pid_t killed = ::fork();
  ASSERT_GE(killed, 0);
  // The child leaves with _exit on each path, so it never returns into the test framework or runs
  // the fixture's destructors, which would clean up the parent's files.
  if (killed == 0) {
    try {
      Updater::download(info, server.base(), caches());
    } catch (...) {
    }
    ::_exit(0);
  }
  // Only now is the transfer known to be under way. SIGKILL can't be handled, so the child gets no
  // chance to remove its partial file.
  ASSERT_TRUE(server.waitForHolding(1));
  ::kill(killed, SIGKILL);
  ::waitpid(killed, nullptr, 0);
  // Drops the held answer, so the next request for the path gets the image that offer() serves.
  server.clearScripts();
  server.release();
  ASSERT_TRUE(cacheHoldsFiles()) << "the killed download left no file to sweep";

  // A download at work in another process keeps its file.
  write(caches() / ".download-at-work", "");
  int atWork = ::open((caches() / ".download-at-work").c_str(), O_RDONLY | O_CLOEXEC);
  // A flock belongs to the open file, so this one blocks a second open of the file even within the
  // same process and can stand for another process at work. The killed child's lock went with it,
  // which is how its file can be told apart and swept.
  ASSERT_EQ(::flock(atWork, LOCK_EX), 0);
  fs::path file = Updater::download(info, server.base(), caches());
  ::close(atWork);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(caches())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".download-at-work", file.filename().string()}));
}

TEST_F(UpdaterTest, AnUpdaterThatGoesEndsItsDownloadAndLeavesNothing) {
  offer();
  server.on("GET", DOWNLOAD, test::Answer::text(200, image, "application/octet-stream").held());
  bool finished = false;
  updater->check(false, [&] { finished = true; });
  ASSERT_TRUE(queue.runUntil([&] { return updater->phase().is<UpdatePhase::Downloading>(); }));
  // The phase changes on this side; the server's word is needed too, so that the stop meets a
  // transfer already in progress.
  ASSERT_TRUE(server.waitForHolding(1));
  updater.reset();
  // The held answer never comes: only the stop ends the transfer.
  ASSERT_TRUE(queue.runUntil([] { return TaskRunner::shared().pending() == 0; }));
  // Runs whatever replies the ended task left on the queue. The check's callback must stay silent,
  // as the updater it belonged to is gone.
  queue.drain();
  EXPECT_FALSE(finished);
  EXPECT_FALSE(cacheHoldsFiles());
  server.release();
}

// The child of the quit test below: the application's own loop with a download
// from the parent's fake server under way, quitting when the parent writes to its
// pipe. A download still running when the exit clean-up starts fails it with exit code 3.
std::atomic<bool> downloading{false};

VESK_TEST_CHILD(UpdaterQuit) {
  const char* base = std::getenv("VESK_TEST_QUIT_SERVER");
  const char* folder = std::getenv("VESK_TEST_QUIT_CACHES");
  const char* pipe = std::getenv("VESK_TEST_QUIT_PIPE");
  ASSERT_TRUE(base && folder && pipe) << "started without the parent's server, caches and pipe";
  // Only has to be good enough for the request to go out: the parent holds the answer, so size and
  // digest don't come into play.
  MacAppInfo info;
  info.url = DOWNLOAD;
  info.build = BUILD;
  info.size = 1;
  info.sha256 = std::string(64, '0');
  TaskRunner::shared().postTaskAndReply(
      [info, server = std::string(base), caches = fs::path(folder)](std::stop_token stop) {
        downloading = true;
        try {
          Updater::download(info, server, caches, stop);
        } catch (...) {
          // Cleared before the error travels on, so a download ended by the stop token counts as
          // finished when the exit handler looks.
          downloading = false;
          throw;
        }
        downloading = false;
      },
      [](Outcome<Done>) {});
  std::thread([fd = std::atoi(pipe)] {
    char byte = 0;
    // Repeats only when a signal interrupts the read. A byte ends the wait, and so does the end of
    // the pipe, so the child also quits if the parent goes away without writing.
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    // Posted so that the application is asked to quit on its own loop and not from this helper
    // thread.
    mainQueue().post([] { appkit::Application::shared().terminate(); });
  }).detach();
  // Exit handlers run in the reverse order of their registration, so this one looks at the flag
  // before those registered earlier. Its _exit skips the rest and fixes the exit code at 3.
  std::atexit([] {
    if (downloading) ::_exit(3);
  });
  appkit::Application::shared().run();
  ::_exit(4);  // run() never returns: quitting ends the process
}

TEST_F(UpdaterTest, QuitDuringADownloadEndsCleanly) {
  offer();
  server.on("GET", DOWNLOAD, test::Answer::text(200, image, "application/octet-stream").held());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
  // Arguments and environment are built before the fork: the server's threads may hold locks at
  // that moment, and the child may do little more than call execve safely.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.push_back("VESK_TEST_QUIT_SERVER=" + server.base());
  environment.push_back("VESK_TEST_QUIT_CACHES=" + caches().string());
  environment.push_back("VESK_TEST_QUIT_PIPE=" + std::to_string(fds[0]));
  std::vector<char*> envp;
  // These pointers lead into the strings above, so the list of strings must not change from here
  // on.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe");
  std::string childPart = test::childArgument("UpdaterQuit");
  char* argv[] = {self.data(), childPart.data(), nullptr};

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execve(self.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(fds[0]);
  // Kept for later instead of asserted at once: the child must first be told to quit and be
  // collected, and the server released.
  bool holding = server.waitForHolding(1);
  ASSERT_EQ(::write(fds[1], "q", 1), 1);
  ::close(fds[1]);
  int status = 0;
  pid_t ended = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 20 ms for up to 30 s. A child that hangs leaves ended at 0, is killed below, and
  // then fails the comparison with its process id instead of blocking the test run.
  while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  server.release();
  EXPECT_TRUE(holding) << "the download never reached the server";
  ASSERT_EQ(ended, child) << "the quit did not end the process";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  // Only a clean quit gives 0: besides 3, the child ends with 4 if the loop returned and with 127
  // if it could not be started.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the download was still running at exit";
  EXPECT_FALSE(cacheHoldsFiles());
}

TEST_F(UpdaterTest, PackagesThatFailTheirChecks) {
  struct Case {
    const char* name;
    std::optional<test::AppSpec> app;
    std::string sentence;
  };
  // Starts from a spec that passes and applies one change, so each case fails for a single reason.
  auto with = [](std::function<void(test::AppSpec&)> change) {
    test::AppSpec spec;
    change(spec);
    return std::optional<test::AppSpec>(spec);
  };
  const std::vector<Case> cases = {
      {"no app", std::nullopt, "the DMG holds no Vesk.app"},
      {"another identifier", with([](test::AppSpec& a) { a.identifier = "com.other"; }), "not Vesk"},
      {"another version", with([](test::AppSpec& a) { a.version = "2.299.0"; }),
       "its version isn't the one the server named"},
      {"another build", with([](test::AppSpec& a) { a.source = "newer"; }), "its build isn't the one the server named"},
      {"a newer system", with([](test::AppSpec& a) { a.minimum = "99.0"; }),
       "it needs macOS 99.0, and this Mac has " + macOSVersion()},
      {"unsigned", with([](test::AppSpec& a) { a.signer = std::nullopt; }), "the app: not signed code"},
  };
  for (const Case& c : cases) {
    // The offer describes this very image, so the download passes its size and digest checks and
    // the failure comes from what is inside.
    offer(c.app);
    check(true);
    EXPECT_EQ(failure(), c.sentence) << c.name;
    EXPECT_FALSE(updater->staged()) << c.name;
  }
  // The same failure in an automatic check only logs it.
  offer(std::nullopt);
  check(false);
  EXPECT_EQ(updater->phase(), UpdatePhase(UpdatePhase::Idle{}));
  EXPECT_EQ(logLines().back(), "updater: the DMG holds no Vesk.app");
  EXPECT_EQ(read(installed() / "Contents/v"), "old");
}

TEST_F(UpdaterTest, AnImageThatIsntSignedIsNeverMounted) {
  offer();
  // Replaced after offer(), so the image made there is unknown to the new set and counts as
  // unsigned.
  signatures = std::make_shared<test::FakeSignatures>();  // knows no image
  CodeSigning::testing_only::ScopedValidator knowsNoImage(signatures);
  check(true);
  EXPECT_EQ(failure(), "the DMG: not signed code");
  // hdiutil was not run at all: the signature of the image is checked before it is attached.
  EXPECT_TRUE(programCalls("hdiutil").empty());
}

TEST_F(UpdaterTest, InstallWithNothingStagedDoesNothing) {
  // Asks for a relaunch, yet without a staged copy even that has no effect: no registration, no
  // change of phase and no request to quit.
  updater->install(true, false);
  EXPECT_TRUE(relaunches.empty());
  EXPECT_TRUE(registered.empty());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(appkit::Application::shared().terminateCount(), 0);
}

TEST_F(UpdaterTest, AFailedSwapKeepsTheStagedCopyAndReportsOnce) {
  offer();
  check(false);
  ASSERT_TRUE(updater->staged());
  // With the installed bundle gone, the swap has nothing to exchange and fails with the system's
  // "no such file" error.
  fs::remove_all(installed());
  int before = changes;
  updater->install(true, false);
  EXPECT_EQ(failure(), "couldn't swap the app: No such file or directory");
  EXPECT_EQ(changes, before + 1);
  EXPECT_TRUE(updater->staged());
  EXPECT_TRUE(fs::exists(caches() / "staged/Vesk.app"));
  EXPECT_TRUE(relaunches.empty());
  EXPECT_EQ(logLines().back(),
            "updater: couldn't put Vesk 2.300.0 in place: couldn't swap the app: No such file or directory");

  // An automatic check that fails while a copy is staged leaves the phase alone.
  State{"http://127.0.0.1:1", "test-mac", 1.0, std::nullopt}.save(paths);
  check(false);
  EXPECT_EQ(failure(), "couldn't swap the app: No such file or directory");
}

TEST_F(UpdaterTest, ARelaunchThatCannotStartLeavesTheFailedPhaseAndTheNextCheckAsksAgain) {
  Updater::RunningCopy copy;
  copy.bundle = installed();
  copy.source = [] { return std::optional<std::string>("old"); };
  // Fails after the swap is done, so the new version is already in place when the error arrives;
  // the log line below states both.
  copy.relaunch = [](const fs::path&, bool) { throw UpdateError("couldn't start Vesk again: no shell"); };
  updater = Updater::create(Core(paths, "/x/Vesk"), copy);
  offer();
  check(false);
  ASSERT_TRUE(updater->staged());
  updater->install(true, true);
  EXPECT_EQ(read(installed() / "Contents/v"), "new");
  EXPECT_EQ(failure(), "couldn't start Vesk again: no shell");
  EXPECT_FALSE(updater->staged());
  EXPECT_EQ(logLines().back(), "updater: Vesk 2.300.0 is in place, but couldn't start Vesk again: no shell");

  // Not stuck at ready: the next check asks the server.
  server.setMacApp({{"available", false}});
  check(false);
  // One request from the check that staged the update and one from this check. Had the phase
  // stayed ready, the count would still be 1.
  EXPECT_EQ(server.count("GET", "/api/mac-app"), 2u);
}

TEST_F(UpdaterTest, AStagingForgetsTheCopyStagedBefore) {
  offer();
  check(false);
  ASSERT_TRUE(updater->staged());
  {
    // Makes the swap fail for this block only; the next staging must have the working program
    // again.
    testing_only::ScopedProgram failingDitto(Program::ditto, std::string(VESK_TEST_BIN) + "/ditto-failing");
    updater->install(false, false);  // the swap fails; the copy stays staged
    ASSERT_TRUE(updater->staged());
  }

  // The next staging fails midway: what the staged folder holds then is no verified copy.
  offer(std::nullopt);
  // The failed swap left the phase at failed and not at ready, so this check asks the server and
  // stages anew even though a copy was still there.
  check(false);
  EXPECT_FALSE(updater->staged());
  EXPECT_EQ(updater->phase(), UpdatePhase(UpdatePhase::Idle{}));
}

TEST_F(UpdaterTest, TheWorkerIsRestartedOnlyWhenItsAgentIsOurs) {
  offer();
  check(false);
  fs::create_directories(paths.workerPlist().parent_path());
  // Has the worker's label but nothing else of the agent that Vesk writes. The label alone must
  // not be enough to restart it.
  write(paths.workerPlist(), plistXML({{"Label", "com.chorvo.worker"}}));
  updater->install(false, false);
  EXPECT_TRUE(launchctlCalls().empty());
  EXPECT_TRUE(relaunches.empty());

  // Installed, the phase stays ready until the process ends; a new run stages again.
  updater = make(installed());
  offer();
  check(false);
  ASSERT_TRUE(updater->staged());
  // The agent exactly as the installer writes it, with the same program path that make() gives the
  // core; this time the install restarts the worker.
  Installer::writePlist(Installer::workerAgent(paths, "/x/Vesk"), paths.workerPlist());
  updater->install(false, false);
  EXPECT_EQ(launchctlCalls(), std::vector<std::string>{"kickstart -k " + Installer::domain() + "/com.chorvo.worker"});
}

}  // namespace
}  // namespace vesk
