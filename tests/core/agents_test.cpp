/*
 * Checks the agents that let launchd start the app and the worker, how the installer tells its own
 * agents from another install's, and which launchctl calls it makes. The fixture roots the paths
 * in a scratch home and swaps launchctl for a test program, which is steered by environment
 * variables and logs its calls for the tests to read back. Ownership rests on a marker that is the
 * boolean true. Something unmarked or unreadable at the worker's path counts as another install,
 * while nothing there counts as none.
 */
#include "core/launch_agents.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "base/atomic_file.hpp"
#include "base/programs.hpp"
#include "core/installer.hpp"
#include "foundation/constants.hpp"
#include "support/binary_plist.hpp"
#include "support/hostile_file.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
  // An ofstream doesn't create folders and would fail without a word, so the parent is made first.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A null marker leaves the key out altogether. Otherwise the dictionary takes the node over, so
// the caller must not free it.
std::string binaryWithMarker(plist_t marker) {
  plist_t dict = plist_new_dict();
  plist_dict_set_item(dict, "Label", plist_new_string(WORKER_LABEL));
  if (marker) plist_dict_set_item(dict, Installer::AGENT_MARKER, marker);
  return test::binaryPlist(dict);
}

std::vector<std::string> texts(const PlistValue& value) {
  std::vector<std::string> out;
  if (!value.array()) return {"<not an array>"};
  for (const auto& item : *value.array()) out.push_back(item.string() ? *item.string() : "<not a text>");
  return out;
}

class AgentsTest : public ::testing::Test {
 protected:
  AgentsTest() : paths(home.path()) { ::setenv("VESK_TEST_LAUNCHCTL_LOG", calls().c_str(), 1); }
  ~AgentsTest() override {
    // The variables belong to the whole process, so one left set would steer launchctl in the
    // tests that follow.
    for (const char* name : {"VESK_TEST_LAUNCHCTL_LOG", "VESK_TEST_LAUNCHCTL_STATE", "VESK_TEST_LAUNCHCTL_STATUS"}) {
      ::unsetenv(name);
    }
  }

  fs::path calls() const { return home.path() / "launchctl.log"; }
  // Without a log file this is empty, which is how a test sees that launchctl was not called.
  std::string launchctlCalls() const { return readFile(calls()).value_or(""); }
  std::string target() const { return "gui/" + std::to_string(::getuid()) + "/com.chorvo.worker"; }

  // Members are built in the order they are declared, so home has to stay above paths, which is
  // made from its path.
  test::ScratchHome home;
  Paths paths;
  testing_only::ScopedProgram launchctl{Program::launchctl, VESK_TEST_BIN "/launchctl"};
};

TEST_F(AgentsTest, TheLoginAgentOpensTheAppInTheBackground) {
  PlistDict agent = Installer::appAgent(paths, "/x");
  // The whole dictionary is compared, so a key added to the login agent fails here too.
  EXPECT_EQ(agent, (PlistDict{
                       {"Label", "ai.zyv.vesk-mac"},
                       {"VeskMacApp", true},
                       {"ProgramArguments", PlistValue::Array{"/x", "--background"}},
                       {"RunAtLoad", true},
                       {"KeepAlive", false},
                       {"LimitLoadToSessionType", "Aqua"},
                       {"ProcessType", "Interactive"},
                   }));
}

TEST_F(AgentsTest, TheWorkerAgentRunsTheRunnerWithTheWorkersPath) {
  const std::string e = "/Applications/Vesk.app/Contents/MacOS/Vesk";
  PlistDict agent = Installer::workerAgent(paths, e);
  // The eleven keys are checked one by one below. The count catches an extra key, which those
  // lines would not notice.
  EXPECT_EQ(agent.size(), 11u);
  EXPECT_EQ(agent.at("Label"), PlistValue("com.chorvo.worker"));
  EXPECT_EQ(agent.at("VeskMacApp"), PlistValue(true));
  EXPECT_EQ(texts(agent.at("ProgramArguments")), (std::vector<std::string>{e, "--run-worker"}));
  EXPECT_EQ(agent.at("RunAtLoad"), PlistValue(true));
  EXPECT_EQ(agent.at("KeepAlive"), PlistValue(true));
  // KeepAlive has launchd start the worker again whenever it exits, and this interval keeps a
  // worker that fails at once from being started more than once in ten seconds.
  EXPECT_EQ(agent.at("ThrottleInterval"), PlistValue(10));
  EXPECT_EQ(agent.at("ProcessType"), PlistValue("Interactive"));
  EXPECT_EQ(agent.at("LimitLoadToSessionType"), PlistValue("Aqua"));
  EXPECT_EQ(agent.at("StandardOutPath"), PlistValue(paths.log().string()));
  EXPECT_EQ(agent.at("StandardErrorPath"), PlistValue(paths.log().string()));
  EXPECT_EQ(agent.at("EnvironmentVariables"),
            PlistValue(PlistDict{{"LANG", "en_US.UTF-8"}, {"PATH", Installer::workerPath(paths)}}));
  // launchd reads no shell profile, so folders such as this one reach the worker only through the
  // PATH in its agent.
  EXPECT_NE(Installer::workerPath(paths).find(home.path().string() + "/.local/bin"), std::string::npos);
}

TEST_F(AgentsTest, AgentsNameTheExecutableByItsAbsolutePath) {
  // launchd doesn't start programs from the folder the installer ran in, so a relative path would
  // lead nowhere. The path is also tidied: "./Vesk" becomes the current folder plus "Vesk".
  auto arguments = texts(Installer::workerAgent(paths, "build/Vesk").at("ProgramArguments"));
  EXPECT_EQ(arguments.front(), (fs::current_path() / "build/Vesk").string());
  arguments = texts(Installer::appAgent(paths, "./Vesk").at("ProgramArguments"));
  EXPECT_EQ(arguments.front(), (fs::current_path() / "Vesk").string());
}

TEST_F(AgentsTest, AWrittenAgentIsXMLAndOurOwn) {
  PlistDict agent = Installer::workerAgent(paths, "/x/Vesk");
  Installer::writePlist(agent, paths.workerPlist());  // the LaunchAgents folder doesn't exist yet
  std::string bytes = readFile(paths.workerPlist()).value_or("");
  EXPECT_TRUE(bytes.starts_with("<?xml")) << bytes;
  EXPECT_EQ(readPlist(paths.workerPlist()), PlistValue(agent));
  EXPECT_TRUE(Installer::isOurs(paths.workerPlist()));
  EXPECT_EQ(Installer::otherInstall(paths), std::nullopt);

  // Writes over the agent from above, which shows that an existing file is replaced as a whole:
  // the old keys are gone.
  Installer::writePlist(PlistDict{{"Label", WORKER_LABEL}}, paths.workerPlist());
  EXPECT_EQ(readPlist(paths.workerPlist()), PlistValue(PlistDict{{"Label", WORKER_LABEL}}));
  EXPECT_EQ(fs::directory_entry(paths.agents()).exists(), true);
  EXPECT_EQ(std::distance(fs::directory_iterator(paths.agents()), fs::directory_iterator()), 1)
      << "the atomic write left a temporary file";
}

TEST_F(AgentsTest, OnlyAMarkerThatIsTheBooleanTrueMakesAnAgentOurs) {
  struct Case {
    std::string what;
    std::optional<std::string> bytes;  // nothing: no file
    bool ours;
  };
  std::string ourXML = plistXML(Installer::appAgent(paths, "/x"));
  // The marker's type counts, not just its meaning, so the text "true" and the number 1 don't
  // pass. A binary list ends with a trailer that is needed to read it, so its first 20 bytes alone
  // can't be parsed.
  const Case cases[] = {
      {"our XML agent", ourXML, true},
      {"a binary agent marked true", binaryWithMarker(plist_new_bool(1)), true},
      {"a binary agent marked false", binaryWithMarker(plist_new_bool(0)), false},
      {"a marker that is the text true", binaryWithMarker(plist_new_string("true")), false},
      {"a marker that is the number 1", binaryWithMarker(plist_new_uint(1)), false},
      {"no marker", binaryWithMarker(nullptr), false},
      {"an array", test::binaryPlist(plist_new_array()), false},
      {"a damaged XML agent", ourXML.substr(0, ourXML.size() / 2), false},
      {"a damaged binary agent", binaryWithMarker(plist_new_bool(1)).substr(0, 20), false},
      {"text", "VeskMacApp = true\n", false},
      {"an empty file", "", false},
      {"no file", std::nullopt, false},
  };
  for (const auto& c : cases) {
    fs::path plist = home.path() / "agent.plist";
    // Clears the previous case's file, or the "no file" case would find it still there.
    fs::remove(plist);
    if (c.bytes) write(plist, *c.bytes);
    EXPECT_EQ(Installer::isOurs(plist), c.ours) << c.what;
  }
  EXPECT_FALSE(Installer::isOurs(home.path())) << "a folder";
}

TEST_F(AgentsTest, AnAgentNotOursAtTheWorkersPathIsAnotherInstall) {
  EXPECT_EQ(Installer::otherInstall(paths), std::nullopt);
  Installer::writeName("mac-studio", paths);
  EXPECT_EQ(Installer::otherInstall(paths), std::nullopt) << "a name file alone is no install";

  // The agent carries a label but no marker, so it is someone else's, and the name file now
  // supplies the name to show.
  Installer::writePlist(PlistDict{{"Label", WORKER_LABEL}}, paths.workerPlist());
  EXPECT_EQ(Installer::otherInstall(paths), "mac-studio");

  // Blanks at both ends go, including the no-break space, while the one inside the name stays.
  write(paths.nameFile(), " \t mac studio \n\n\u00a0");
  EXPECT_EQ(Installer::otherInstall(paths), "mac studio");
  // A name file with only blanks still gives a name, the empty one. The general wording is used
  // when the file is absent or is not valid UTF-8, as the next cases show.
  write(paths.nameFile(), "\n \n");
  EXPECT_EQ(Installer::otherInstall(paths), "");
  write(paths.nameFile(), "mac\xff");
  EXPECT_EQ(Installer::otherInstall(paths), "a server joined with a command");
  fs::remove(paths.nameFile());
  EXPECT_EQ(Installer::otherInstall(paths), "a server joined with a command");

  write(paths.workerPlist(), binaryWithMarker(plist_new_bool(0)));
  EXPECT_EQ(Installer::otherInstall(paths), "a server joined with a command");
  write(paths.workerPlist(), "not a property list");
  EXPECT_EQ(Installer::otherInstall(paths), "a server joined with a command");
}

TEST_F(AgentsTest, WhatIsNoPlainFileAtAnAgentOrTheNameFileReadsAsNone) {
  for (const test::HostileFile& hostile : test::hostileFiles()) {
    auto started = std::chrono::steady_clock::now();
    hostile.make(paths.workerPlist());
    hostile.make(paths.appPlist());
    EXPECT_FALSE(readPlist(paths.workerPlist())) << hostile.name;
    EXPECT_FALSE(readPlist(paths.appPlist())) << hostile.name;
    EXPECT_FALSE(Installer::isOurs(paths.workerPlist())) << hostile.name;
    // What can't be read as a plist still occupies the worker's path, so it is reported as another
    // install rather than as a free place.
    EXPECT_EQ(Installer::otherInstall(paths), "a server joined with a command") << hostile.name;

    // remove_all also takes a folder with its contents, so the path is clear whatever the case put
    // there.
    fs::remove_all(paths.workerPlist());
    Installer::writePlist(PlistDict{{"Label", WORKER_LABEL}}, paths.workerPlist());
    hostile.make(paths.nameFile());
    EXPECT_EQ(Installer::otherInstall(paths), "a server joined with a command") << hostile.name;
    // Bounds the time as well as the answers: reading such an entry must not stall the installer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << hostile.name;
    fs::remove_all(paths.nameFile());
  }
  // An agent of ours behind a link is not read through it.
  Installer::writePlist(Installer::workerAgent(paths, "/x/Vesk"), home.path() / "elsewhere.plist");
  fs::remove_all(paths.workerPlist());
  // The target is a proper agent of ours, so only the refusal to follow the link can make the
  // answer false.
  fs::create_symlink(home.path() / "elsewhere.plist", paths.workerPlist());
  EXPECT_FALSE(Installer::isOurs(paths.workerPlist()));
}

TEST_F(AgentsTest, OpenAtLoginWritesOrRemovesTheLoginAgentOnly) {
  Installer::setOpenAtLogin(false, paths, "/x");  // nothing to remove: no failure
  EXPECT_FALSE(fs::exists(paths.appPlist()));

  Installer::setOpenAtLogin(true, paths, "/x/Vesk");
  EXPECT_TRUE(Installer::isOurs(paths.appPlist()));
  EXPECT_EQ(readPlist(paths.appPlist()), PlistValue(Installer::appAgent(paths, "/x/Vesk")));

  Installer::setOpenAtLogin(false, paths, "/x/Vesk");
  EXPECT_FALSE(fs::exists(paths.appPlist()));
  EXPECT_EQ(launchctlCalls(), "") << "login agents take effect at the next login";
}

TEST_F(AgentsTest, StartingTheWorkerReloadsItsAgent) {
  // The order matters: bootstrap refuses a label that is still loaded, so bootout comes first. The
  // final kickstart -k ends any running instance and starts the worker afresh.
  Installer::startWorker(paths);
  std::string t = target();
  EXPECT_EQ(launchctlCalls(), "bootout " + t + "\nbootstrap gui/" + std::to_string(::getuid()) + " " +
                                  paths.workerPlist().string() + "\nkickstart -k " + t + "\n");
}

TEST_F(AgentsTest, RestartAndStopEachRunOneCall) {
  // A restart keeps the agent loaded and just replaces the process. A stop unloads it, since with
  // KeepAlive launchd would bring back a worker that was merely killed.
  Installer::restartWorker();
  Installer::stopWorker();
  EXPECT_EQ(launchctlCalls(), "kickstart -k " + target() + "\nbootout " + target() + "\n");
  EXPECT_EQ(Installer::domain(), "gui/" + std::to_string(::getuid()));
}

TEST_F(AgentsTest, TheWorkerRunsOnlyWhenLaunchdSaysSo) {
  EXPECT_FALSE(Installer::workerRunning()) << "an agent that is not loaded";
  ::setenv("VESK_TEST_LAUNCHCTL_STATE", "waiting", 1);
  // An agent can be loaded without a process behind it, so a successful print is not enough: the
  // state it prints has to be "running".
  EXPECT_FALSE(Installer::workerRunning());
  ::setenv("VESK_TEST_LAUNCHCTL_STATE", "running", 1);
  EXPECT_TRUE(Installer::workerRunning());
  // Three questions make three calls, so the answer is fetched anew each time and not remembered.
  EXPECT_EQ(launchctlCalls(), "print " + target() + "\nprint " + target() + "\nprint " + target() + "\n");
}

TEST_F(AgentsTest, LaunchctlFailuresAreIgnored) {
  ::setenv("VESK_TEST_LAUNCHCTL_STATUS", "5", 1);
  Installer::startWorker(paths);
  // The log shows that launchctl really ran, so the failing status was met and ignored.
  EXPECT_EQ(launchctlCalls().size() > 0, true);

  // Takes the place of the fixture's test program until the end of the test. The path doesn't
  // exist, so here the launch itself fails, a different failure from a program that returns an
  // error status.
  testing_only::ScopedProgram missing(Program::launchctl, (home.path() / "no-launchctl").string());
  EXPECT_NO_THROW(Installer::startWorker(paths));
  EXPECT_NO_THROW(Installer::stopWorker());
  EXPECT_NO_THROW(Installer::restartWorker());
  EXPECT_FALSE(Installer::workerRunning());
  // With nothing launched there is no output, and callers get an empty text rather than an
  // exception.
  EXPECT_EQ(Installer::launchctl({"print", target()}), "");
}

}  // namespace
}  // namespace vesk
