// The worker under a real systemd user manager, driven through the built Vesk and the
// launchctl it ships, as a throwaway user paired with the fake service: what runs,
// what a stop leaves (nothing), and the units of the person's own that it never takes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/atomic_file.hpp"
#include "base/http.hpp"
#include "base/plist.hpp"
#include "core/device_sign_in.hpp"
#include "core/installer.hpp"
#include "core/throwaway_user.hpp"
#include "core/user_manager.hpp"
#include "foundation/constants.hpp"
#include "foundation/paths.hpp"
#include "support/fake_server.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::browserEndsOn;
using test::processAlive;
using test::ProgramRun;

const std::string UNIT = std::string(WORKER_LABEL) + ".service";

// The worker as uv starts it: it reads its token, notes its own id and its child's
// in ~/workers, and ignores the stop signal (its child with it) when ~/stubborn is there.
const char* WORKER = R"SH(#!/bin/sh
[ -e "$HOME/stubborn" ] && trap '' TERM
read -r token
sleep 1000 &
echo "$$ $!" >>"$HOME/workers"
while :; do wait; done
)SH";

std::string launchctl() { return (fs::path(VESK_BINARY).parent_path() / "libexec" / "launchctl").string(); }

class UnderAUserManager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::ThrowawayUser::available()) GTEST_SKIP() << "needs root, useradd, runuser, D-Bus and gnome-keyring";
    user = std::make_unique<test::ThrowawayUser>();
    paths = Paths(user->home());
    server.setDeviceTokenPrefix(DEVICE_TOKEN_PREFIX);
    fs::create_directories(user->home() / ".local/bin");
    writeFileAtomically(user->home() / ".local/bin/uv", WORKER, 0755);
    user->own(user->home() / ".local/bin/uv");
    manager = std::make_unique<test::UserManager>(*user);
    if (auto why = manager->start(extraEnvironment())) GTEST_SKIP() << "no user service manager here: " << *why;
  }

  virtual std::map<std::string, std::string> extraEnvironment() const { return {}; }

  std::string target() const { return "gui/" + std::to_string(user->uid()) + "/" + WORKER_LABEL; }
  fs::path ourUnit() const { return user->home() / ".config/systemd/user" / UNIT; }

  // Pairs this Mac, which writes the worker's agent and starts it.
  void pair(const std::map<std::string, std::string>& env = {}) {
    ProgramRun run = manager->vesk({"--pair", server.base()}, browserEndsOn, env);
    ASSERT_EQ(run.status, 0) << run.err;
  }

  // The workers started so far, oldest first: each one's id and its child's.
  std::vector<std::pair<pid_t, pid_t>> workers() const {
    std::vector<std::pair<pid_t, pid_t>> all;
    std::ifstream file(user->home() / "workers");
    for (pid_t worker, child; file >> worker >> child;) all.emplace_back(worker, child);
    return all;
  }

  // Waits (at most `limit`) until the `n`th worker has started and runs.
  bool workerRuns(std::size_t n, std::chrono::seconds limit = 20s) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      auto all = workers();
      if (all.size() >= n && processAlive(all[n - 1].first)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The ids of the user's processes that are still alive, of those `workers` names.
  std::vector<pid_t> survivors() const {
    std::vector<pid_t> alive;
    for (auto [worker, child] : workers()) {
      for (pid_t pid : {worker, child}) {
        if (processAlive(pid)) alive.push_back(pid);
      }
    }
    return alive;
  }

  // Pairs, then restarts the worker into one that ignores the stop signal (and its
  // child with it).
  void restartIntoAStubbornWorker() {
    pair();
    ASSERT_TRUE(workerRuns(1)) << story();
    std::ofstream(user->home() / "stubborn").close();
    std::size_t before = workers().size();
    ASSERT_EQ(manager->run({launchctl(), "kickstart", "-k", target()}).status, 0);
    ASSERT_TRUE(workerRuns(before + 1)) << story();
  }

  // What the manager and the worker's log say, for a failure's message.
  std::string story() const {
    return manager->run({"/usr/bin/systemctl", "--user", "status", "--no-pager", UNIT}).out + "\nlog:\n" +
           readFile(paths.log()).value_or("(none)");
  }

  std::string print() const { return manager->run({launchctl(), "print", target()}).out; }

  test::FakeServer server;
  std::unique_ptr<test::ThrowawayUser> user;
  std::unique_ptr<test::UserManager> manager;
  Paths paths{fs::path("/nonexistent")};
};

TEST_F(UnderAUserManager, AKeptAliveWorkerComesBackAfterTheThrottleAndLogs) {
  pair();
  ASSERT_TRUE(workerRuns(1)) << story();
  EXPECT_NE(print().find("state = running"), std::string::npos) << print();
  EXPECT_EQ(manager->systemctl({"show", "-p", "FragmentPath", "--value", UNIT}), ourUnit().string() + "\n");

  std::size_t before = workers().size();
  pid_t killed = workers().back().first;
  auto at = std::chrono::steady_clock::now();
  ::kill(killed, SIGKILL);
  ASSERT_TRUE(workerRuns(before + 1, 30s)) << story() << "the manager did not start the runner again";
  EXPECT_GE(std::chrono::steady_clock::now() - at, 9s) << "the throttle of 10 s between starts was not kept";
  EXPECT_FALSE(processAlive(workers()[before - 1].second)) << "the killed worker's child outlived its job";
  EXPECT_NE(print().find("state = running"), std::string::npos);

  std::string log = readFile(paths.log()).value_or("");
  EXPECT_NE(log.find(" vesk-runner: the worker ended (signal 9)\n"), std::string::npos) << log;
}

// Nothing of a stopped job survives: not a worker that ignores the stop signal, not
// the children of the worker.
TEST_F(UnderAUserManager, AWorkerThatIgnoresTheStopIsGoneAfterADisconnect) {
  ASSERT_NO_FATAL_FAILURE(restartIntoAStubbornWorker());
  EXPECT_EQ(survivors().size(), 2u) << "the earlier worker and its child outlived the restart";

  ProgramRun run = manager->vesk({"--disconnect"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(survivors(), std::vector<pid_t>{});
  EXPECT_FALSE(fs::exists(ourUnit()));
  EXPECT_EQ(manager->systemctl({"show", "-p", "LoadState", "--value", UNIT}), "not-found\n");
}

TEST_F(UnderAUserManager, ARestartLeavesOneWorkerAndAnUninstallNone) {
  ASSERT_NO_FATAL_FAILURE(restartIntoAStubbornWorker());
  std::size_t before = workers().size();
  // This one ignores the stop: the restart ends it when the stop times out.
  ASSERT_EQ(manager->run({launchctl(), "kickstart", "-k", target()}).status, 0);
  ASSERT_TRUE(workerRuns(before + 1)) << story();
  EXPECT_EQ(survivors(), (std::vector<pid_t>{workers().back().first, workers().back().second}))
      << "more than one worker runs under the same name";

  ProgramRun run = manager->vesk({"--uninstall", "--force", "--no-server"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(survivors(), std::vector<pid_t>{});
  EXPECT_FALSE(fs::exists(ourUnit()));
}

// The person's own unit of the worker's name, elsewhere on the manager's unit path,
// enabled and running: the program's calls refuse it and touch nothing of it.
TEST_F(UnderAUserManager, APersonsOwnUnitOfThatNameIsNeverTaken) {
  const fs::path theirs = user->home() / ".local/share/systemd/user" / UNIT;
  const std::string text = "[Service]\nExecStart=/bin/sleep 1000\n\n[Install]\nWantedBy=default.target\n";
  fs::create_directories(theirs.parent_path());
  writeFileAtomically(theirs, text);
  user->own(theirs);
  manager->systemctl({"daemon-reload"});
  ASSERT_EQ(manager->run({"/usr/bin/systemctl", "--user", "enable", "--now", UNIT}).status, 0);
  std::string mainPid = manager->systemctl({"show", "-p", "MainPID", "--value", UNIT});
  ASSERT_NE(mainPid, "0\n");

  auto expectUntouched = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(readFile(theirs), text);
    EXPECT_FALSE(fs::exists(ourUnit()));
    EXPECT_EQ(manager->systemctl({"show", "-p", "FragmentPath", "--value", UNIT}), theirs.string() + "\n");
    EXPECT_EQ(manager->systemctl({"is-enabled", UNIT}), "enabled\n");
    EXPECT_EQ(manager->systemctl({"show", "-p", "MainPID", "--value", UNIT}), mainPid);
  };
  pair();
  expectUntouched("the pairing");
  EXPECT_EQ(workers().size(), 0u);
  EXPECT_EQ(manager->run({launchctl(), "kickstart", "-k", target()}).status, 113);
  EXPECT_EQ(manager->run({launchctl(), "print", target()}).status, 113);
  expectUntouched("a restart");
  EXPECT_EQ(manager->vesk({"--uninstall", "--force", "--no-server"}).status, 0);
  expectUntouched("the uninstall");
}

// HOME naming another folder changes nothing: the unit goes where the manager reads.
TEST_F(UnderAUserManager, TheWorkerRunsWhateverHomeSays) {
  fs::path elsewhere = user->home() / "elsewhere";
  fs::create_directories(elsewhere);
  user->own(elsewhere);
  pair({{"HOME", elsewhere.string()}, {"XDG_CONFIG_HOME", (elsewhere / ".config").string()}});
  EXPECT_TRUE(workerRuns(1)) << story();
  EXPECT_TRUE(fs::exists(ourUnit()));
  EXPECT_FALSE(fs::exists(elsewhere / ".config"));
}

// What a unit cannot carry fails the call and leaves nothing; what it can, up to the
// manager's own limits, loads.
TEST_F(UnderAUserManager, TheManagerLoadsWhatBootstrapAccepts) {
  const std::string bad = "BAD-BYTES";
  struct Case {
    std::string what;
    PlistDict extra;
    std::string bytes;  // stands for `bad` in the written agent
    bool loads;
  };
  using Array = PlistValue::Array;
  const Case cases[] = {
      {"an argument that is not UTF-8", {{"ProgramArguments", Array{"/bin/true", bad}}}, "a\xff", false},
      {"an argument with a noncharacter", {{"ProgramArguments", Array{"/bin/true", bad}}}, "\xef\xbf\xbe", false},
      {"an environment value that is not UTF-8", {{"EnvironmentVariables", PlistDict{{"V", bad}}}}, "\xfe", false},
      {"a working folder that climbs", {{"WorkingDirectory", "/tmp/../tmp"}}, "", false},
      {"a log path that climbs", {{"StandardOutPath", "/tmp/x/../x.log"}}, "", false},
      {"an argument past the line limit",
       {{"ProgramArguments", Array{"/bin/true", bad}}},
       std::string(1048560, 'a'),
       false},
      {"text in UTF-8",
       {{"ProgramArguments", Array{"/bin/true", "caf\xc3\xa9 \xf0\x9f\x98\x80 \xef\xbf\xbd"}}},
       "",
       true},
      {"an argument just inside the line limit",
       {{"ProgramArguments", Array{"/bin/true", bad}}},
       std::string(1048540, 'a'),
       true},
  };
  fs::path plist = user->home() / "agent.plist";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlistDict agent{{"Label", WORKER_LABEL}, {"ProgramArguments", Array{"/bin/true"}}};
    for (const auto& [key, value] : c.extra) agent.insert_or_assign(key, value);
    std::string xml = plistXML(agent);
    if (!c.bytes.empty()) xml.replace(xml.find(bad), bad.size(), c.bytes);
    writeFileAtomically(plist, xml);
    user->own(plist);
    ProgramRun run = manager->run({launchctl(), "bootstrap", "gui/" + std::to_string(user->uid()), plist.string()});
    EXPECT_EQ(run.status, c.loads ? 0 : 5) << run.err.substr(0, 300);
    EXPECT_EQ(fs::exists(ourUnit()), c.loads);
    EXPECT_EQ(manager->systemctl({"show", "-p", "LoadState", "--value", UNIT}), c.loads ? "loaded\n" : "not-found\n");
    manager->run({launchctl(), "bootout", target()});
  }
}

// A manager that reads its units from another folder (its XDG_CONFIG_HOME) never
// loads what bootstrap writes: the call fails and takes the unit back.
class UnderAUserManagerReadingElsewhere : public UnderAUserManager {
 protected:
  std::map<std::string, std::string> extraEnvironment() const override {
    return {{"XDG_CONFIG_HOME", (user->home() / "other-config").string()}};
  }
};

TEST_F(UnderAUserManagerReadingElsewhere, ABootstrapThatDoesNotLoadFailsAndLeavesNothing) {
  Installer::writePlist(Installer::workerAgent(paths, "/bin/true"), paths.workerPlist());
  user->own(paths.workerPlist());
  ProgramRun run =
      manager->run({launchctl(), "bootstrap", "gui/" + std::to_string(user->uid()), paths.workerPlist().string()});
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.err,
            "launchctl: the user manager did not load com.chorvo.worker.service (not-found)\n"
            "Bootstrap failed: 5: Input/output error\n");
  EXPECT_FALSE(fs::exists(ourUnit()));
}

}  // namespace
}  // namespace vesk
