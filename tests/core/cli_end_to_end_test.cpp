// The built Vesk, run as a throwaway user against the fake service: every road of
// the command line, judged by its standard output, standard error, exit code, the
// files it leaves, the Keychain items and the requests the service saw.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/http.hpp"
#include "core/device_sign_in.hpp"
#include "core/installer.hpp"
#include "core/throwaway_user.hpp"
#include "foundation/account.hpp"
#include "foundation/constants.hpp"
#include "foundation/keychain.hpp"
#include "foundation/state.hpp"
#include "support/fake_server.hpp"
#include "support/hostile_file.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using test::Answer;
using test::browserEndsOn;
using test::FakeServer;
using test::ProgramRun;
using test::ThrowawayUser;

// getline drops the newline, and a last line without one still counts: "a\nb" and "a\nb\n" both
// give two lines, an empty text gives none. Tests that compare the size of the result are
// therefore blind to a missing final newline.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

std::string escaped(std::string text) {
  for (std::size_t at = text.find('/'); at != std::string::npos; at = text.find('/', at + 2))
    text.replace(at, 1, "\\/");
  return text;
}

// Runs the binary without a home of its own: for the modes that touch nothing.
ProgramRun plainRun(const std::vector<std::string>& args) {
  std::vector<std::string> command = {VESK_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return test::runProgram(command);
}

TEST(CommandLineModes, VersionAndTheModesThatEndAtOnce) {
  // The second argument is a mode as well. The output must be the version line alone, which shows
  // that the first argument picks the mode and the one after it is not run.
  ProgramRun version = plainRun({"--version", "--status"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("Vesk for Mac ") + VERSION + "\n");
  EXPECT_EQ(version.err, "");
  // These three are expected to end with status 2 and without a word on either stream, again with
  // a second mode that must be ignored.
  for (const char* mode : {"--test-keep-token", "--render-screens", "--test-passkeys"}) {
    ProgramRun run = plainRun({mode, "--status"});
    EXPECT_EQ(run.status, 2) << mode;
    EXPECT_EQ(run.out + run.err, "") << mode;
  }
}

TEST(CommandLineModes, AMissingOperandPrintsTheUsageLine) {
  struct Case {
    const char* mode;
    const char* usage;
  };
  // The usage line belongs on standard output and standard error stays empty, so both streams are
  // compared and not their sum.
  for (const Case& c : {Case{"--pair", "usage: Vesk --pair https://SERVER\n"},
                        Case{"--sign-in", "usage: Vesk --sign-in https://SERVER [--no-server]\n"},
                        Case{"--check-update", "usage: Vesk --check-update PATH.dmg\n"}}) {
    ProgramRun run = plainRun({c.mode});
    EXPECT_EQ(run.status, 2) << c.mode;
    EXPECT_EQ(run.out, c.usage);
    EXPECT_EQ(run.err, "");
  }
}

// Gives a test its own throwaway user and its own fake service, so stored files, Keychain items
// and recorded requests start out empty. Paths is built on that user's home, which lets the test
// read directly what the binary wrote there.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so no body meets a null user.
    if (!ThrowawayUser::available()) GTEST_SKIP() << "needs root, useradd, runuser, D-Bus and gnome-keyring";
    user = std::make_unique<ThrowawayUser>();
    paths = Paths(user->home());
    // Set before the first run, since the sign-in test expects the device token it finds in a
    // request to begin with this prefix.
    server.setDeviceTokenPrefix(DEVICE_TOKEN_PREFIX);
  }

  // symlink_status doesn't follow links, so a dangling link counts as present, where plain
  // fs::exists on the path would say it is absent. The error code keeps an unreadable path from
  // throwing; it then counts as absent.
  bool exists(const fs::path& path) const {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
  }

  // The account name under which both Keychain services are looked up. It is derived from the
  // server's address, so a test with a second server has to work out its own.
  std::string host() const { return keychainAccount(server.base()); }

  // The sign-in with the browser's way back typed in, and the pairing unless told not to.
  ProgramRun signIn(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--sign-in", server.base()};
    args.insert(args.end(), extra.begin(), extra.end());
    // browserEndsOn is passed as a function and not as fixed text, because the address to type
    // depends on the sign-in line that the program prints first.
    return user->vesk(args, browserEndsOn);
  }

  ProgramRun pair() { return user->vesk({"--pair", server.base()}, browserEndsOn); }

  // Runs the binary afresh and insists on one line of JSON, status 0 and a silent standard error.
  // Output that is no JSON makes parse throw, which fails the test. When the program has a worker
  // token the run also adds a request to the service's record, which matters to tests that count
  // requests or look at the last one.
  nlohmann::json status() {
    ProgramRun run = user->vesk({"--status"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(lines(run.out).size(), 1u);
    return nlohmann::json::parse(run.out);
  }

  // The application-support folder holds nothing but what a run always makes.
  void expectNothingStored() {
    EXPECT_FALSE(exists(paths.stateFile()));
    EXPECT_FALSE(exists(Account::file(paths)));
    EXPECT_FALSE(exists(paths.dest()));
    EXPECT_FALSE(exists(paths.agents()));
    // Tokens are kept in the Keychain and not under the home, so the file checks above would miss
    // one that was left behind.
    EXPECT_EQ(user->keychainItem(DEVICE_SERVICE, host()).count, 0);
    EXPECT_EQ(user->keychainItem(KEYCHAIN_SERVICE, host()).count, 0);
  }

  // Read from disk at each call, so it is empty until a run has made the file. Call it after the
  // run whose requests it is compared with.
  std::string clientID() const { return readFile(paths.appSupport() / "client").value_or(""); }

  FakeServer server;
  std::unique_ptr<ThrowawayUser> user;
  // Replaced in SetUp, once the user's home is known.
  Paths paths{fs::path("/nonexistent")};
};

// The menu-bar application runs until it is ended, so each start is given a
// moment and then ended: still running then, silent, it was the application.
// A shell script's end that waits, for the process $pid, until it is idle in its
// loop (twice in a row polling, with at most a tick of CPU time in a tenth of a
// second; up to 20 s), then stops it. It prints "running waiting-in=… ticks=…"
// (or "ended" when it ended by itself) and "status=N".
std::string untilIdleThenStopped() {
  // Fields 14 and 15 of /proc/PID/stat are the user and system CPU time in clock ticks, so their
  // sum taken before and after the sleep gives the time used in between. A round that isn't
  // polling, or that used more than one tick, sets the count back to 0, so the two idle rounds
  // must follow each other. After 200 rounds the loop gives up and prints the last state seen,
  // which is why callers still check that text for "poll".
  return "ticks() { awk '{print $14 + $15}' /proc/$pid/stat 2>/dev/null; }\n"
         "idle=0; i=0\n"
         "while kill -0 $pid 2>/dev/null && [ $idle -lt 2 ] && [ $i -lt 200 ]; do\n"
         "  t1=$(ticks); sleep 0.1; t2=$(ticks); w=$(cat /proc/$pid/wchan 2>/dev/null)\n"
         "  state=\"running waiting-in=$w ticks=$((t2 - t1))\"\n"
         "  case \"$w\" in *poll*) [ $((t2 - t1)) -le 1 ] && idle=$((idle + 1)) || idle=0;; *) idle=0;; esac\n"
         "  i=$((i + 1))\n"
         "done\n"
         "if kill -0 $pid 2>/dev/null; then echo \"$state\"; kill $pid; else echo ended; fi\n"
         "wait $pid; echo \"status=$?\"\n";
}

TEST_F(CommandLine, AnythingElseStartsTheMenuBarApplication) {
  // Near misses of real modes: another case, a single dash, a value after "=", no dashes. The
  // argument stands unquoted in the script, so the empty one gives the program no argument at all.
  for (const char* first : {"", "--background", "--relaunched", "--VERSION", "-version", "--status=1", "status"}) {
    // The application's own standard error goes to a file: the shell says
    // "Terminated" of the job it stops.
    std::string script = std::string("'") + VESK_BINARY + "' " + first + " </dev/null 2>app.err & pid=$!\n" +
                         untilIdleThenStopped() + "echo \"said=$(cat app.err)\"\n";
    ProgramRun run = user->shell(script);
    std::vector<std::string> out = lines(run.out);
    // One line from each of the three echoes: the state, the exit status, and what the application
    // wrote to app.err.
    ASSERT_EQ(out.size(), 3u) << first << "\n" << run.out << run.err;
    EXPECT_NE(out[0].find("poll"), std::string::npos) << first << ": not in its loop: " << out[0];
    // A shell reports death by a signal as 128 plus its number; kill sends SIGTERM, which is 15,
    // so 143 means it ran until it was stopped.
    EXPECT_EQ(out[1], "status=143") << first;
    EXPECT_EQ(out[2], "said=") << first;
  }
}

TEST_F(CommandLine, SigningInMakesThisMacAServer) {
  ProgramRun run = signIn();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out;

  std::string pair = server.lastSignInPair().value_or("");
  std::optional<test::RecordedRequest> start = server.last("POST", "/api/pair/start");
  ASSERT_TRUE(start);
  // The sign-in puts "mac-" before the client id, while the pairing request checked further down
  // carries the bare id.
  EXPECT_EQ(start->json()["client"], "mac-" + clientID());
  // rfind at position 0 is a test for a prefix. The comparison stops after "code=" because the
  // code itself is not known to the test.
  EXPECT_EQ(out[0].rfind("{\"sign_in\":\"" + escaped(server.base()) + "\\/pair?pair=" + pair + "&code=", 0), 0u)
      << out[0];

  std::optional<Account> account = Account::load(paths);
  ASSERT_TRUE(account);
  // The account is loaded from the files that the run left, and its device id is then used to
  // build the expected second line, so the printed id and the stored one have to agree.
  EXPECT_EQ(account->server, server.base());
  EXPECT_EQ(account->name, "Test Person");
  EXPECT_EQ(out[1], "{\"again\":false,\"device_id\":\"" + account->deviceID +
                        "\",\"name\":\"Test Person\",\"server\":\"" + escaped(server.base()) +
                        "\",\"server_name\":\"test-mac\",\"signed_in\":true}");

  std::optional<State> state = State::load(paths);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->server, server.base());
  EXPECT_EQ(state->name, "test-mac");
  EXPECT_TRUE(exists(paths.workerScript()));
  EXPECT_EQ(readFile(paths.nameFile()), "test-mac\n");
  EXPECT_TRUE(Installer::isOurs(paths.workerPlist()));
  EXPECT_TRUE(Installer::isOurs(paths.appPlist()));
  std::optional<std::string> plist = readFile(paths.workerPlist());
  // canonical resolves links, so the agent must name the real file of the binary, whatever path
  // the test used to start it.
  EXPECT_NE(plist->find(fs::canonical(VESK_BINARY).string()), std::string::npos);
  EXPECT_NE(plist->find("--run-worker"), std::string::npos);

  // Two separate items under one account name: the device token from the sign-in and the worker
  // token from the pairing. The label and description are checked because they tell the two apart
  // for a person looking at the Keychain.
  ThrowawayUser::KeychainItem device = user->keychainItem(DEVICE_SERVICE, host());
  EXPECT_EQ(device.count, 1);
  EXPECT_NE(device.label.find("Vesk: this Mac's sign-in"), std::string::npos) << device.label;
  EXPECT_NE(device.attributes.find("'description': 'device token'"), std::string::npos) << device.attributes;
  ThrowawayUser::KeychainItem worker = user->keychainItem(KEYCHAIN_SERVICE, host());
  EXPECT_EQ(worker.count, 1);
  EXPECT_NE(worker.label.find("Vesk: this Mac's server token"), std::string::npos) << worker.label;
  EXPECT_NE(worker.attributes.find("'description': 'worker token'"), std::string::npos) << worker.attributes;

  std::optional<test::RecordedRequest> paired = server.last("POST", "/api/worker/pair/device");
  ASSERT_TRUE(paired);
  // "Bearer " is seven characters long, so substr(7) leaves the token: "Bearer abc" gives "abc".
  std::string deviceToken = paired->header("Authorization").value_or("").substr(7);
  EXPECT_EQ(deviceToken.rfind(DEVICE_TOKEN_PREFIX, 0), 0u);
  EXPECT_TRUE(server.knowsDevice(deviceToken));
  EXPECT_EQ(paired->json()["client"], clientID());
  // One claim and one download for the whole run: a step that was repeated would show here even if
  // the end result looked right.
  EXPECT_EQ(server.count("POST", "/api/pair/*/claim"), 1u);
  EXPECT_EQ(server.count("GET", "/api/worker/bundle.tar.gz"), 1u);
  for (const test::RecordedRequest& request : server.requests()) {
    if (request.path == "/pair") continue;  // the browser's, not ours
    EXPECT_EQ(request.header("User-Agent"), std::string("Vesk-Mac/") + VERSION) << request.path;
  }

  nlohmann::json now = status();
  EXPECT_EQ(now["phase"], "connected");
  EXPECT_EQ(now["signed_in"], true);
  EXPECT_EQ(now["line"], "Connected as test-mac \u00B7 Test Person's");
  // The runner's token travels on its standard input, so it is the worker token
  // the status request carried.
  std::optional<test::RecordedRequest> asked = server.last("GET", "/api/worker/self");
  ASSERT_TRUE(asked);
  EXPECT_TRUE(server.knowsWorker(asked->header("Authorization").value_or("").substr(7)));
}

TEST_F(CommandLine, SigningInWithoutTheServerKeepsOnlyTheSignIn) {
  // With no account name from the service, the stored name must be absent, while the printed line
  // still has the key with an empty string.
  server.setAccountName(std::nullopt);
  ProgramRun run = signIn({"--no-server"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 2u);
  std::optional<Account> account = Account::load(paths);
  ASSERT_TRUE(account);
  EXPECT_FALSE(account->name);
  EXPECT_EQ(out[1], "{\"device_id\":\"" + account->deviceID + "\",\"name\":\"\",\"server\":\"" +
                        escaped(server.base()) + "\",\"signed_in\":true}");
  EXPECT_FALSE(exists(paths.stateFile()));
  EXPECT_FALSE(exists(paths.dest()));
  // Three signs that no pairing took place: no request for it, no worker token, and above, no
  // state file or installed worker.
  EXPECT_EQ(server.count("POST", "/api/worker/pair/device"), 0u);
  EXPECT_EQ(user->keychainItem(KEYCHAIN_SERVICE, host()).count, 0);
  EXPECT_EQ(user->keychainItem(DEVICE_SERVICE, host()).count, 1);

  nlohmann::json now = status();
  // The whole object is compared, so an extra key such as "name" fails the test. Signed in but not
  // paired is a state of its own, and it already shows the server that was signed in to.
  EXPECT_EQ(now, (nlohmann::json{{"line", "This Mac isn't a server yet"},
                                 {"phase", "not_paired"},
                                 {"server", server.base()},
                                 {"signed_in", true},
                                 {"version", VERSION}}));
}

TEST_F(CommandLine, AnAddressThatIsNoServerIsRefusedBeforeAnythingIsSent) {
  for (const char* mode : {"--sign-in", "--pair"}) {
    // Another scheme, plain http to a remote host, and nothing but blanks.
    for (const char* address : {"ftp://x", "http://example.com", "  "}) {
      // A way back is typed in as well, so a program that wrongly went on would not be stopped by
      // an empty input and the refusal must come from the address.
      ProgramRun run = user->vesk({mode, address}, "vesk://paired?pair=a&grant=b\n");
      EXPECT_EQ(run.status, 2) << mode << address;
      EXPECT_EQ(run.out, "{\"error\":\"not a server address: " + escaped(address) + "\"}\n");
      EXPECT_EQ(run.err, "");
    }
  }
  // Covers all six runs, two modes with three addresses each.
  EXPECT_TRUE(server.requests().empty());
  expectNothingStored();
}

TEST_F(CommandLine, AnEmptyStandardInputEndsTheSignInAndThePoll) {
  // The browser's approval never arrives, so polling alone can't end this run; what ends it within
  // the time bound has to be the end of standard input.
  server.setApproval(FakeServer::Approval::never);
  auto began = std::chrono::steady_clock::now();
  ProgramRun run = user->vesk({"--sign-in", server.base()}, "");
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "vesk: no address on stdin\n");
  // The sign-in line is printed before the input is read, so it appears even though the run fails.
  ASSERT_EQ(lines(run.out).size(), 1u);
  EXPECT_EQ(run.out.rfind("{\"sign_in\":", 0), 0u);
  expectNothingStored();
  EXPECT_EQ(server.count("POST", "/api/pair/*/claim"), 0u);
}

TEST_F(CommandLine, AWayBackThatIsNotThisSignInsIsRefused) {
  struct Case {
    std::string typed;
    std::string err;
  };
  // An address for another pair is told apart from text that is no address at all: the first gets
  // a sentence about the grant, while blanks and plain words get the same sentence as an empty
  // input.
  const std::vector<Case> cases = {
      {"vesk://paired?pair=another&grant=g\n",
       "vesk: The sign-in came back without this sign-in's grant. Sign in again.\n"},
      {"   \t\n", "vesk: no address on stdin\n"},
      {"not an address\n", "vesk: no address on stdin\n"},
  };
  server.setApproval(FakeServer::Approval::never);
  for (const Case& c : cases) {
    ProgramRun run = user->vesk({"--sign-in", server.base()}, c.typed);
    EXPECT_EQ(run.status, 1) << c.typed;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(lines(run.out).size(), 1u);
  }
  // The browser reported an error instead of a grant.
  ProgramRun denied = user->vesk({"--sign-in", server.base()}, [&](const std::string&) {
    return "vesk://paired?pair=" + server.lastSignInPair().value_or("") + "&error=denied\n";
  });
  EXPECT_EQ(denied.status, 1);
  EXPECT_EQ(denied.err, "vesk: That sign-in took too long. Sign in again.\n");
  // Covers the runs above too: a refused way back is recognised by the program itself, before a
  // claim is sent.
  EXPECT_EQ(server.count("POST", "/api/pair/*/claim"), 0u);
  expectNothingStored();
}

TEST_F(CommandLine, TheServersRefusalsAtEachStepEndTheSignIn) {
  struct Case {
    std::string method, pattern;
    Answer answer;
    std::string err;
  };
  // The cases follow the sign-in's steps: start, poll, claim. An error text from the service is
  // shown with its HTTP status, and a body without one gives "the server said no". A start answer
  // with just pair, secret and code is taken for an old server's. While polling, 404 means that
  // the sign-in has run out, but 401 and 403 are reported in the service's own words.
  const std::vector<Case> cases = {
      {"POST", "/api/pair/start", Answer::error(500, "broken"), "vesk: broken (HTTP 500)\n"},
      {"POST", "/api/pair/start", Answer::error(429, "slow down"), "vesk: slow down (HTTP 429)\n"},
      {"POST", "/api/pair/start", Answer::text(404, "<html>"), "vesk: the server said no (HTTP 404)\n"},
      {"POST", "/api/pair/start", Answer::json({{"pair", "p"}, {"secret", "s"}, {"code", "c"}}),
       "vesk: This Vesk server is too old for the Mac app's sign-in: update it first.\n"},
      {"GET", "/api/pair/*", Answer::error(403, "not allowed"), "vesk: not allowed (HTTP 403)\n"},
      {"GET", "/api/pair/*", Answer::error(401, "who"), "vesk: who (HTTP 401)\n"},
      {"GET", "/api/pair/*", Answer::error(404, "gone"), "vesk: That sign-in took too long. Sign in again.\n"},
      {"GET", "/api/pair/*", Answer::json({{"state", "approved"}, {"token", "bad.t"}, {"device_id", "d"}}),
       "vesk: That sign-in took too long. Sign in again.\n"},
      {"POST", "/api/pair/*/claim", Answer::error(410, "expired"), "vesk: expired (HTTP 410)\n"},
  };
  for (const Case& c : cases) {
    // Without this the answer scripted for an earlier case would still be in force, and that step
    // would fail in place of the one under test.
    server.clearScripts();
    // With never, polling can't complete the sign-in, so the start or the claim is what decides
    // the run. The polling cases use afterClaim, with the scripted answer put over the poll.
    server.setApproval(c.pattern == "/api/pair/*" ? FakeServer::Approval::afterClaim : FakeServer::Approval::never);
    server.on(c.method, c.pattern, c.answer);
    ProgramRun run = signIn();
    EXPECT_EQ(run.status, 1) << c.err;
    EXPECT_EQ(run.err, c.err);
    expectNothingStored();
  }
}

TEST_F(CommandLine, APairingRefusedAfterTheSignInKeepsTheSignIn) {
  // 403 comes from the service's own rule, switched by setMayHaveServers; 401 and 500 are
  // scripted, and for them the rule is switched back. The user stays the same, so the second and
  // third rounds sign in over an account that is already stored.
  for (int code : {403, 401, 500}) {
    server.setMayHaveServers(code != 403);
    server.clearScripts();
    if (code != 403) server.on("POST", "/api/worker/pair/device", Answer::error(code, "no"));
    ProgramRun run = signIn();
    EXPECT_EQ(run.status, 1) << code;
    // The second line is printed at the end of a complete run, so a failed pairing leaves the
    // sign-in line alone.
    EXPECT_EQ(lines(run.out).size(), 1u) << run.out;
    EXPECT_NE(run.err.find("(HTTP " + std::to_string(code) + ")\n"), std::string::npos) << run.err;
    // The sign-in is complete before the pairing is asked for, so its account must survive the
    // refusal while nothing of the pairing is kept.
    EXPECT_TRUE(Account::load(paths));
    EXPECT_FALSE(exists(paths.stateFile()));
    EXPECT_EQ(user->keychainItem(KEYCHAIN_SERVICE, host()).count, 0);
    EXPECT_EQ(status()["signed_in"], true);
  }
}

TEST_F(CommandLine, PairingThroughTheBrowser) {
  ProgramRun run = pair();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].rfind("{\"sign_in\":\"" + escaped(server.base()), 0), 0u) << out[0];
  // Like the sign-in's last line but without device_id and signed_in, since pairing by itself
  // makes no account.
  EXPECT_EQ(out[1], "{\"again\":false,\"name\":\"test-mac\",\"server\":\"" + escaped(server.base()) + "\"}");
  std::optional<test::RecordedRequest> start = server.last("POST", "/api/worker/pair/start");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->json()["client"], clientID());
  EXPECT_EQ(State::load(paths)->name, "test-mac");
  EXPECT_TRUE(exists(paths.workerScript()));
  EXPECT_TRUE(Installer::isOurs(paths.appPlist()));
  EXPECT_EQ(user->keychainItem(KEYCHAIN_SERVICE, host()).count, 1);
  // A Mac can be a server without being signed in: the worker token and state are there, the
  // account file is not.
  EXPECT_FALSE(exists(Account::file(paths)));
  EXPECT_EQ(status()["phase"], "connected");
}

TEST_F(CommandLine, TheServersRefusalsAtEachStepEndThePairing) {
  struct Case {
    std::string method, pattern;
    Answer answer;
    std::string err;
    bool pairedBeforeIt;  // the token and state.json were kept before the failing step
  };
  // The order of steps decides pairedBeforeIt. The worker token and the state are kept once the
  // claim succeeds and before the code is fetched, so the two bundle cases leave a paired Mac
  // without a worker and the others leave nothing. An empty err marks a failure whose exact words
  // are not fixed here; for those just the "vesk: " at the start is checked.
  const std::vector<Case> cases = {
      {"POST", "/api/worker/pair/start", Answer::error(503, "busy"), "vesk: busy (HTTP 503)\n", false},
      {"POST", "/api/worker/pair/start", Answer::error(403, "no servers"), "vesk: no servers (HTTP 403)\n", false},
      {"POST", "/api/worker/pair/start", Answer::json({{"pair", 1}}), "", false},
      {"POST", "/api/worker/pair/start", Answer::json({{"pair", "p"}, {"secret", "s"}, {"url", ""}}),
       "vesk: bad sign-in address\n", false},
      {"POST", "/api/worker/pair/*/claim", Answer::error(401, "expired"), "vesk: expired (HTTP 401)\n", false},
      {"POST", "/api/worker/pair/*/claim", Answer::error(429, "slow"), "vesk: slow (HTTP 429)\n", false},
      {"POST", "/api/worker/pair/*/claim", Answer::text(200, "[]"), "", false},
      {"GET", "/api/worker/bundle.tar.gz", Answer::error(404, "none"),
       "vesk: couldn't fetch the worker's code (HTTP 404)\n", true},
      {"GET", "/api/worker/bundle.tar.gz", Answer::text(200, "not an archive", "application/gzip"), "", true},
  };
  // The service reports the worker as not connected, which gives the bundle cases the offline line
  // expected further down.
  server.setConnected(false);
  for (const Case& c : cases) {
    server.clearScripts();
    server.on(c.method, c.pattern, c.answer);
    // Answers the sign-in line alone and types nothing for other output, as some cases fail before
    // an address to open has been printed.
    ProgramRun run = user->vesk({"--pair", server.base()}, [](const std::string& line) {
      return line.find("sign_in") != std::string::npos ? browserEndsOn(line) : "";
    });
    EXPECT_EQ(run.status, 1) << c.pattern << " " << run.err;
    if (c.err.empty()) {
      EXPECT_EQ(run.err.rfind("vesk: ", 0), 0u) << run.err;
    } else {
      EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(exists(paths.stateFile()), c.pairedBeforeIt) << c.pattern;
    EXPECT_EQ(user->keychainItem(KEYCHAIN_SERVICE, host()).count, c.pairedBeforeIt ? 1 : 0) << c.pattern;
    // A refused code bundle leaves no part of the worker installed.
    EXPECT_FALSE(exists(paths.dest() / "scripts"));
    EXPECT_FALSE(exists(paths.agents()));
    if (c.pairedBeforeIt) {
      EXPECT_EQ(status()["line"], "test-mac: offline (the worker isn't running)");
    }
    std::error_code ignored;
    // Takes away what a bundle case keeps. Without it the second bundle case would find the first
    // one's state and token, and would pass even if its own run had stored neither.
    fs::remove(paths.stateFile(), ignored);
    user->removeKeychainItems(KEYCHAIN_SERVICE, host());
  }
}

TEST_F(CommandLine, PairingRefusesAnEmptyInputOrASignInReturn) {
  struct Case {
    std::string typed;
    std::string err;
  };
  // Pairing has a scheme of its own, vesk-server. The sign-in's vesk address is refused even
  // though it is well formed, and so is the right scheme with another pair's id; both get the
  // sentence about the grant.
  for (const Case& c :
       {Case{"", "vesk: no callback URL on stdin\n"}, Case{"\n", "vesk: no callback URL on stdin\n"},
        Case{"vesk://paired?pair=a&grant=b\n", "vesk: the sign-in came back without this pairing's grant\n"},
        Case{"vesk-server://paired?pair=someone-else&grant=b\n",
             "vesk: the sign-in came back without this pairing's grant\n"}}) {
    ProgramRun run = user->vesk({"--pair", server.base()}, c.typed);
    EXPECT_EQ(run.status, 1) << c.typed;
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(lines(run.out).size(), 1u);
  }
  // The mismatch is found on this side, so no grant from elsewhere is sent to the service.
  EXPECT_EQ(server.count("POST", "/api/worker/pair/*/claim"), 0u);
  expectNothingStored();
}

TEST_F(CommandLine, AServerThatVanishesBetweenStepsLeavesNothingHalfDone) {
  auto vanishing = std::make_unique<FakeServer>();
  // Copied out now, because the service object is gone by the time the Keychain is checked.
  std::string base = vanishing->base();
  ProgramRun run = user->vesk({"--pair", base}, [&](const std::string& line) {
    // The order matters: the browser's step visits the service, so the way back is fetched first
    // and the service destroyed after it. The program then gets a good address and finds nobody to
    // answer its claim.
    std::string back = browserEndsOn(line);
    vanishing.reset();
    return back;
  });
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "vesk: Could not connect to the server.\n");
  EXPECT_FALSE(exists(paths.stateFile()));
  EXPECT_EQ(user->keychainItem(KEYCHAIN_SERVICE, keychainAccount(base)).count, 0);
}

TEST_F(CommandLine, StatusInEveryPhase) {
  nlohmann::json fresh = status();
  // With nothing stored the default server is named, and there is no "name" key.
  EXPECT_EQ(fresh, (nlohmann::json{{"line", "This Mac isn't a server yet"},
                                   {"phase", "not_paired"},
                                   {"server", DEFAULT_SERVER},
                                   {"signed_in", false},
                                   {"version", VERSION}}));

  ASSERT_EQ(pair().status, 0);
  // Without an owner the line ends after the server's name; the sign-in test shows the longer form
  // with the person's name.
  server.setOwner(std::nullopt, std::nullopt);
  nlohmann::json connected = status();
  EXPECT_EQ(connected["phase"], "connected");
  EXPECT_EQ(connected["name"], "test-mac");
  EXPECT_EQ(connected["line"], "Connected as test-mac");
  EXPECT_EQ(connected["server"], server.base());

  server.setConnected(false);
  nlohmann::json offline = status();
  EXPECT_EQ(offline["phase"], "offline");
  EXPECT_EQ(offline["line"], "test-mac: offline (the worker isn't running)");

  // 401 is read as the service no longer knowing this worker, which is a phase of its own. The 502
  // below counts as a service that can't be reached and so stays offline. In neither case is the
  // state forgotten: the name is still shown.
  server.on("GET", "/api/worker/self", Answer::error(401, "who"));
  nlohmann::json removed = status();
  EXPECT_EQ(removed["phase"], "removed");
  EXPECT_EQ(removed["name"], "test-mac");
  EXPECT_EQ(removed["line"], "test-mac was removed from the server");

  server.on("GET", "/api/worker/self", Answer::error(502, "down"));
  EXPECT_EQ(status()["line"], "test-mac: offline (can't reach " + host() + ")");

  // Without the worker token nothing is asked.
  user->removeKeychainItems(KEYCHAIN_SERVICE, host());
  ASSERT_EQ(user->keychainItem(KEYCHAIN_SERVICE, host()).count, 0);
  // The earlier status runs have asked already, so the record is emptied to make the count below
  // speak for the next run alone.
  server.clearRequests();
  nlohmann::json tokenless = status();
  EXPECT_EQ(tokenless["phase"], "offline");
  EXPECT_EQ(tokenless["line"], "test-mac: offline (no token in the Keychain)");
  EXPECT_EQ(server.count("GET", "/api/worker/self"), 0u);

  // A worker that someone else's command installed.
  writeFileAtomically(paths.workerPlist(), plistXML(PlistDict{{"Label", WORKER_LABEL}}));
  nlohmann::json other = status();
  EXPECT_EQ(other["phase"], "other_install");
  EXPECT_FALSE(other.contains("name"));
  EXPECT_EQ(other["line"], "Already a server (test-mac), joined with a command");
}

TEST_F(CommandLine, DisconnectingLeavesTheServer) {
  ASSERT_EQ(pair().status, 0);
  ProgramRun run = user->vesk({"--disconnect"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  // The service is told as well: disconnecting isn't just a local clean-up.
  EXPECT_EQ(server.count("DELETE", "/api/worker/self"), 1u);
  EXPECT_FALSE(exists(paths.stateFile()));
  EXPECT_FALSE(exists(paths.workerPlist()));
  EXPECT_EQ(user->keychainItem(KEYCHAIN_SERVICE, host()).count, 0);
  // The worker's code and the application's own agent stay in place; what goes is the state, the
  // worker's agent and its token.
  EXPECT_TRUE(exists(paths.workerScript()));
  EXPECT_TRUE(exists(paths.appPlist()));
  EXPECT_EQ(status()["phase"], "not_paired");
}

TEST_F(CommandLine, DisconnectingFromAServerThatIsDownNeedsForce) {
  ASSERT_EQ(pair().status, 0);
  // The answer stays scripted for the rest of the test, so the forced run meets the same 503 and
  // has to finish in spite of it.
  server.on("DELETE", "/api/worker/self", Answer::error(503, "busy"));
  ProgramRun refused = user->vesk({"--disconnect"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "vesk: busy (HTTP 503)\n");
  EXPECT_EQ(refused.out, "");
  // A refusal must come before the first local change. Were the token already gone, a later
  // attempt could no longer identify itself to the service.
  EXPECT_TRUE(exists(paths.stateFile()));
  EXPECT_TRUE(exists(paths.workerPlist()));
  EXPECT_EQ(user->keychainItem(KEYCHAIN_SERVICE, host()).count, 1);

  // The flags after the mode are given together, and --force must be found although it isn't the
  // first of them.
  ProgramRun forced = user->vesk({"--disconnect", "--no-server", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out + forced.err, "");
  EXPECT_FALSE(exists(paths.stateFile()));
  EXPECT_FALSE(exists(paths.workerPlist()));
  EXPECT_EQ(user->keychainItem(KEYCHAIN_SERVICE, host()).count, 0);
}

TEST_F(CommandLine, SigningOutSucceedsEvenWithTheServerDown) {
  ASSERT_EQ(signIn({"--no-server"}).status, 0);
  ProgramRun first = user->vesk({"--sign-out"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out + first.err, "");
  // Signing out asks the service to forget the device, and the run below shows that its answer
  // doesn't decide the outcome.
  EXPECT_EQ(server.count("DELETE", "/api/devices/*"), 1u);
  EXPECT_FALSE(exists(Account::file(paths)));
  EXPECT_EQ(user->keychainItem(DEVICE_SERVICE, host()).count, 0);

  ASSERT_EQ(signIn({"--no-server"}).status, 0);
  // Unlike --disconnect, this needs no force: a 500 from the service still gives status 0,
  // silence, and no account or token left on the Mac.
  server.on("DELETE", "/api/devices/*", Answer::error(500, "down"));
  ProgramRun down = user->vesk({"--sign-out"});
  EXPECT_EQ(down.status, 0);
  EXPECT_EQ(down.out + down.err, "");
  EXPECT_FALSE(exists(Account::file(paths)));
  EXPECT_EQ(user->keychainItem(DEVICE_SERVICE, host()).count, 0);

  // Nobody is signed in any more, and that is no error either.
  ProgramRun again = user->vesk({"--sign-out"});
  EXPECT_EQ(again.status, 0);
}

TEST_F(CommandLine, UninstallingRemovesEverything) {
  ASSERT_EQ(signIn().status, 0);
  fs::create_directories(paths.home / "Applications/Quorral.app");
  // The test's process made this folder, so it is handed to the user, whose uninstall has to be
  // able to remove it.
  user->own(paths.home / "Applications/Quorral.app");

  // Makes the first step on the service fail. The plain uninstall must stop there with the files
  // untouched and the device not yet signed out, which the count of 0 below shows.
  server.on("DELETE", "/api/worker/self", Answer::error(500, "down"));
  ProgramRun refused = user->vesk({"--uninstall"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "vesk: down (HTTP 500)\n");
  EXPECT_TRUE(exists(paths.stateFile()));
  EXPECT_TRUE(exists(Account::file(paths)));
  EXPECT_TRUE(exists(paths.workerScript()));
  EXPECT_EQ(server.count("DELETE", "/api/devices/*"), 0u);

  ProgramRun forced = user->vesk({"--uninstall", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out + forced.err, "");
  // Force passes over the failed removal of the worker but doesn't skip the service altogether:
  // the device is still signed out there, once.
  EXPECT_EQ(server.count("DELETE", "/api/devices/*"), 1u);
  EXPECT_FALSE(exists(paths.appSupport()));
  EXPECT_FALSE(exists(paths.dest()));
  EXPECT_FALSE(exists(paths.workerPlist()));
  EXPECT_FALSE(exists(paths.appPlist()));
  EXPECT_FALSE(exists(paths.home / "Applications/Quorral.app"));
  EXPECT_EQ(user->keychainItem(DEVICE_SERVICE, host()).count, 0);
  EXPECT_EQ(user->keychainItem(KEYCHAIN_SERVICE, host()).count, 0);

  // Nothing is left to remove or to tell the service about, so a second uninstall is expected to
  // succeed in silence.
  ProgramRun twice = user->vesk({"--uninstall"});
  EXPECT_EQ(twice.status, 0);
  EXPECT_EQ(twice.out + twice.err, "");
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

TEST(CommandLineModes, ACheckUpdatePathThatNamesNothingIsAFailureLine) {
  ProgramRun empty = plainRun({"--check-update", ""});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  // The system's own error text is taken from strerror and not written out, so the expectation
  // doesn't depend on how the platform words it.
  EXPECT_EQ(empty.err, std::string("vesk: no disk image at \"\": ") + std::strerror(EINVAL) + "\n");

  // A relative path from a folder that is gone.
  std::string script =
      std::string("d=$(mktemp -d) && cd \"$d\" && rmdir \"$d\" && exec '") + VESK_BINARY + "' --check-update Vesk.dmg";
  // The shell steps into a fresh folder, removes it and then execs the binary, which starts with a
  // current folder that no longer exists. The && chain means that a failed step keeps the binary
  // from running, and the comparison of the output then fails.
  ProgramRun gone = test::runProgram({"/bin/sh", "-c", script});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(gone.err, std::string("vesk: no disk image at \"Vesk.dmg\": ") + std::strerror(ENOENT) + "\n");
}

// Shell functions for the scripts below: `hostile PATH` puts one kind of thing
// that is no plain file at PATH; the folders of the home are named.
std::string hostileScript(const test::HostileFile& hostile) {
  // set -u turns an unset variable into an error instead of an empty path. hostile removes what is
  // there first, since the kind before may have been a folder, and makes the parent folder. report
  // must directly follow the run it describes, because it begins by reading $?, which the next
  // command would overwrite; it prints at most 400 bytes of the output.
  return "set -u\n"
         "v='" +
         std::string(VESK_BINARY) +
         "'\n"
         "sup=\"$HOME/Library/Application Support/Vesk\"\n"
         "agents=\"$HOME/Library/LaunchAgents\"\n"
         "dest=\"$HOME/.local/share/chorvo-worker\"\n"
         "hostile() { rm -rf \"$1\"; mkdir -p \"$(dirname \"$1\")\"; " +
         hostile.shell +
         "; }\n"
         "report() { status=$?; printf '%s status=%s %s\\n' \"$1\" \"$status\" \"$(head -c 400 out)\"; }\n";
}

TEST_F(CommandLine, WhatIsNoPlainFileUnderTheHomeNeitherHangsNorBlowsUpTheCommandLine) {
  // Carries the worker's label but nothing that marks it as this application's, so that the name
  // file under dest gets read for another install.
  const std::string foreignAgent =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>Label</key>"
      "<string>com.chorvo.worker</string></dict></plist>";
  for (const test::HostileFile& hostile : test::hostileFiles()) {
    // The paths are tried one at a time here, so a failure points at one file. A run that hangs is
    // ended by timeout, whose status 124 doesn't match the expected status=0.
    std::string script = hostileScript(hostile) +
                         "for f in \"$sup/server\" \"$sup/state.json\" \"$sup/account.json\" "
                         "\"$agents/com.chorvo.worker.plist\" \"$agents/ai.zyv.vesk-mac.plist\"; do\n"
                         "  hostile \"$f\"; timeout 20 \"$v\" --status >out 2>err; report \"$(basename \"$f\")\"\n"
                         "  rm -rf \"$f\"\n"
                         "done\n"
                         "mkdir -p \"$agents\"; printf '%s' '" +
                         foreignAgent +
                         "' >\"$agents/com.chorvo.worker.plist\"\n"
                         "hostile \"$dest/name\"; timeout 20 \"$v\" --status >out 2>err; report name\n"
                         "rm -rf \"$dest/name\" \"$agents\"\n"
                         "hostile \"$sup/client\"; timeout 20 \"$v\" --sign-in '" +
                         server.base() +
                         "' --no-server </dev/null >out 2>err\n"
                         "report client\n";
    ProgramRun run = user->shell(script);
    std::vector<std::string> out = lines(run.out);
    // Five lines from the loop, then "name" and "client".
    ASSERT_EQ(out.size(), 7u) << hostile.name << "\n" << run.out << run.err;
    // Each reads as no file; something at the worker agent's path that is not our
    // agent is another install, whose name then cannot be read either.
    const std::string notPaired = " status=0 {\"line\":\"This Mac isn't a server yet\",\"phase\":\"not_paired\"";
    const std::string otherInstall = " status=0 {\"line\":\"Already a server (a server joined with a command)";
    for (std::size_t i = 0; i < 6; ++i) {
      // Index 3 is the worker agent's own path in the loop; index 5 is the name file, tried with
      // the foreign agent in place.
      const std::string& expected = (i == 3 || i == 5) ? otherInstall : notPaired;
      EXPECT_NE(out[i].find(expected), std::string::npos) << hostile.name << ": " << out[i];
    }
    // Status 1 is expected because standard input is /dev/null. The sign-in line shows that the
    // program got past the client file and reached the service.
    EXPECT_EQ(out[6].rfind("client status=1 {\"sign_in\":", 0), 0u) << hostile.name << ": " << out[6];
    std::optional<test::RecordedRequest> start = server.last("POST", "/api/pair/start");
    ASSERT_TRUE(start) << hostile.name;
    // "mac-" is four characters, and the id after it must have its full 36: an unreadable client
    // file must not lead to an empty or cut-off id.
    EXPECT_EQ(start->json()["client"].get<std::string>().size(), 4u + 36u) << hostile.name;
    // Otherwise last() in the next round could return this round's request and hide that none was
    // sent.
    server.clearRequests();
  }
}

// The application reaches its event loop: after its launch it sits idle, neither
// waiting for a pipe's writer nor reading without end.
TEST_F(CommandLine, WhatIsNoPlainFileUnderTheHomeLetsTheApplicationStart) {
  for (const test::HostileFile& hostile : test::hostileFiles()) {
    // Here the odd files are all in place at once, as the application may read several of them in
    // a single start.
    std::string script = hostileScript(hostile) +
                         "for f in \"$sup/server\" \"$sup/client\" \"$sup/state.json\" \"$sup/account.json\" "
                         "\"$agents/com.chorvo.worker.plist\" \"$agents/ai.zyv.vesk-mac.plist\" \"$dest/name\"; do\n"
                         "  hostile \"$f\"\n"
                         "done\n"
                         "\"$v\" </dev/null >/dev/null 2>app.err & pid=$!\n" +
                         untilIdleThenStopped();
    ProgramRun run = user->shell(script);
    std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 2u) << hostile.name << "\n" << run.out << run.err;
    EXPECT_EQ(out[0].rfind("running ", 0), 0u) << hostile.name << ": " << out[0];
    // wait_for_partner is where the Linux kernel parks a process that opens a named pipe with
    // nobody at the other end.
    EXPECT_EQ(out[0].find("wait_for_partner"), std::string::npos) << hostile.name << ": " << out[0];
    std::size_t ticks = out[0].find("ticks=");
    ASSERT_NE(ticks, std::string::npos) << hostile.name << ": " << out[0];
    // "ticks=" is six characters long, so the number starts at ticks + 6. More than one tick in a
    // tenth of a second would mean that something is being read over and over.
    EXPECT_LE(std::stoi(out[0].substr(ticks + 6)), 1) << hostile.name << ": busy instead of idle";
    EXPECT_NE(out[0].find("poll"), std::string::npos) << hostile.name << ": not in its loop: " << out[0];
    EXPECT_EQ(out[1], "status=143") << hostile.name;
  }
}

TEST_F(CommandLine, AHundredMegabyteLineOnStandardInputEndsAtTheBound) {
  // As approval never comes, the run can end only through what it reads from standard input.
  server.setApproval(FakeServer::Approval::never);
  // The line has no newline, so a reader that waited for one would take in all 100,000,000 bytes.
  // The 2>/dev/null silences head and tr when the program stops reading and their pipe breaks. $?
  // is the status of the pipeline's last command, so it speaks for the program and not for the two
  // that feed it.
  std::string script = "{ head -c 100000000 /dev/zero | tr '\\0' a; } 2>/dev/null | timeout 30 '" +
                       std::string(VESK_BINARY) + "' --sign-in '" + server.base() + "' --no-server; echo \"status=$?\"";
  auto began = std::chrono::steady_clock::now();
  ProgramRun run = user->shell(script);
  // Shorter than the 30 seconds given to timeout, so a run that timeout had to end fails here as
  // well.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 2u) << run.out << run.err;
  EXPECT_EQ(out[0].rfind("{\"sign_in\":", 0), 0u) << out[0];
  EXPECT_EQ(out[1], "status=1");
  // An overlong line is treated like an input without an address, with the same sentence and
  // nothing stored.
  EXPECT_EQ(run.err, "vesk: no address on stdin\n");
  expectNothingStored();
}

}  // namespace
}  // namespace vesk
