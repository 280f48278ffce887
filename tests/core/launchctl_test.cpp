// The shipped launchctl, run against the recording systemctl in a scratch home
// (the account's home as the password database gives it; HOME names another
// folder): the units it writes from the agents this application writes, and what
// each subcommand asks of the user's service manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "base/atomic_file.hpp"
#include "base/process.hpp"
#include "base/programs.hpp"
#include "core/installer.hpp"
#include "core/launch_agents.hpp"
#include "foundation/constants.hpp"
#include "support/scratch_home.hpp"

// Runs the built launchctl as a child process and compares its exit status, its output, the unit
// file it leaves and the systemctl calls it made with exact expectations. The fixture builds the
// child's environment once, and a test changes entries in it to make systemctl or the account
// behave differently. Agents go to disk as property lists, launchctl turns them into a unit under
// the scratch home, and a log next to it records what was asked of the manager. Reading that log
// empties it, so a test reads it between steps to keep the calls of one step apart from those of
// the next.
extern char** environ;

namespace vesk {
namespace {
namespace fs = std::filesystem;

// First line of a unit that launchctl wrote. A unit of the same name without this line is treated
// as not loaded, as the test with the person's own unit shows. It has to stay above UNIT_HEAD,
// which is built from it when the program starts.
const std::string MARKER = "# Loaded by launchctl bootstrap from a launchd agent; launchctl bootout removes it.\n";
// How the worker's unit opens, whatever the agent says.
const std::string UNIT_HEAD = MARKER + "[Unit]\nDescription=com.chorvo.worker\nStartLimitIntervalSec=0\n\n[Service]\n";
// How the stand-in asks the manager what it has under the worker's unit name.
const std::string SHOW = "show -p LoadState -p FragmentPath -- com.chorvo.worker.service";

// The path is worked out from the built program: the folder that holds VESK_BINARY, then
// libexec/launchctl below it.
std::string standIn() { return (fs::path(VESK_BINARY).parent_path() / "libexec" / "launchctl").string(); }

std::string uid() { return std::to_string(::getuid()); }

// A newline at the end of the text adds no empty last line, blank lines in the middle are kept,
// and empty text gives no lines at all.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Gives each test its own scratch home and a child environment in which HOME and XDG_CONFIG_HOME
// point away from it. A launchctl that believed those two variables would write below elsewhere(),
// which the tests can then notice.
class LaunchctlStandIn : public ::testing::Test {
 protected:
  LaunchctlStandIn() : paths(home.path()) {
    // The child gets a copy of this process's environment with a few entries replaced. The split
    // is at the first equals sign, so A=b=c becomes the name A with the value b=c, and an entry
    // without an equals sign is left out.
    for (char** entry = environ; *entry; ++entry) {
      std::string text = *entry;
      auto equals = text.find('=');
      if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // The folders a stand-in that trusted the environment would write to.
    environment["HOME"] = elsewhere().string();
    environment["XDG_CONFIG_HOME"] = (elsewhere() / ".config").string();
    // This is how the scratch folder is passed off as the account's home in the password database,
    // while HOME says something else.
    environment["VESK_TEST_PASSWD_HOME"] = home.path().string();
    // The test folder goes in front, so a lookup of systemctl finds the recording one before a
    // real one further along the path.
    environment["PATH"] = std::string(VESK_TEST_BIN) + ":" + environment["PATH"];
    environment["VESK_TEST_SYSTEMCTL_LOG"] = log().string();
  }

  // The map is read at the time of the call, so a test can change an entry and the next run sees
  // it.
  ProcessResult launchctl(const std::vector<std::string>& args) {
    ProcessOptions options;
    options.environment = environment;
    return runProcess(standIn(), args, options);
  }

  // Writes `agent` where the worker agent lives and bootstraps it.
  ProcessResult bootstrap(const PlistDict& agent) {
    Installer::writePlist(agent, paths.workerPlist());
    return launchctl({"bootstrap", "gui/" + uid(), paths.workerPlist().string()});
  }

  fs::path log() const { return home.path() / "systemctl.log"; }
  fs::path elsewhere() const { return home.path() / "not-the-home"; }
  fs::path units() const { return home.path() / ".config" / "systemd" / "user"; }
  // The label becomes the file name as it stands, with .service added, which is why a label such
  // as ../../escape has to be refused.
  fs::path unit(const std::string& label = WORKER_LABEL) const { return units() / (label + ".service"); }
  std::string target() const { return "gui/" + uid() + "/" + WORKER_LABEL; }

  // The systemctl calls since the last look, without the "systemctl --user " before each.
  std::vector<std::string> calls() {
    // The 17 characters cut off are "systemctl --user " with its last blank. No log file means no
    // calls and gives an empty list. Removing the file afterwards is what makes the next look
    // start from nothing.
    std::vector<std::string> out;
    for (const auto& line : linesOf(readFile(log()).value_or(""))) out.push_back(line.substr(17));
    fs::remove(log());
    return out;
  }

  // The lines of the worker's unit that start with `key`.
  std::vector<std::string> settings(const std::string& key) const {
    // The equals sign is part of the match, so asking for Restart does not also return the
    // RestartSec line. A key that occurs several times, as Environment does in the worker's unit,
    // gives one entry per line in file order, and a missing unit gives an empty list.
    std::vector<std::string> out;
    for (const auto& line : linesOf(readFile(unit()).value_or(""))) {
      if (line.starts_with(key + "=")) out.push_back(line.substr(key.size() + 1));
    }
    return out;
  }

  // Members are built in the order they are declared, and paths is made from home.path(), so home
  // has to come first.
  test::ScratchHome home;
  Paths paths;
  std::map<std::string, std::string> environment;
};

TEST_F(LaunchctlStandIn, BootstrapWritesTheWorkersUnitEnablesAndStartsIt) {
  auto result = bootstrap(Installer::workerAgent(paths, "/opt/Vesk/Vesk"));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output, "");
  std::string log = paths.log().string();
  // The whole file is compared, so a setting that is added, lost or moved fails here. The optional
  // from readFile is compared directly with the text, and a missing unit therefore fails as well.
  EXPECT_EQ(readFile(unit()), UNIT_HEAD +
                                  "ExecStart=\"/opt/Vesk/Vesk\" \"--run-worker\"\n"
                                  "Environment=\"LANG=en_US.UTF-8\"\n"
                                  "Environment=\"PATH=" +
                                  Installer::workerPath(paths) +
                                  "\"\n"
                                  "StandardOutput=append:" +
                                  log +
                                  "\n"
                                  "StandardError=append:" +
                                  log +
                                  "\n"
                                  "Restart=always\n"
                                  "RestartSec=10\n"
                                  "KillMode=mixed\n"
                                  "TimeoutStopSec=20\n"
                                  "\n"
                                  "[Install]\n"
                                  "WantedBy=default.target\n");
  EXPECT_EQ(fs::status(unit()).permissions(), fs::perms(0644));
  EXPECT_TRUE(fs::is_directory(paths.log().parent_path())) << "the worker's log folder is made for the manager";
  // The order is part of the check. The manager is first asked whether it answers, then what it
  // has under the name, then told to reload and asked again. The unit is enabled and started only
  // after that second answer.
  EXPECT_EQ(calls(),
            (std::vector<std::string>{"show-environment", SHOW, "daemon-reload", SHOW,
                                      "enable --quiet com.chorvo.worker.service", "start com.chorvo.worker.service"}));
  // The recording systemctl makes no links when asked to enable, so the finished unit is the
  // single entry expected in the folder. A leftover draft would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(units()), fs::directory_iterator()), 1)
      << "the draft of the unit was left behind";
  EXPECT_FALSE(fs::exists(elsewhere())) << "the folders HOME and XDG_CONFIG_HOME name are not the account's";
}

// Without a start at load there is no [Install] section and neither enable nor start is called.
// The percent sign in the folder is doubled because systemd reads a single one as the start of a
// specifier. Outputs the agent does not name go to null, and without a keep-alive Restart is no
// and RestartSec is absent.
TEST_F(LaunchctlStandIn, AnAgentThatIsNotStartedAtLoadIsOnlyWritten) {
  auto result = bootstrap({{"Label", WORKER_LABEL},
                           {"ProgramArguments", PlistValue::Array{"/x"}},
                           {"RunAtLoad", false},
                           {"WorkingDirectory", "/srv/100% sure"}});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(readFile(unit()), UNIT_HEAD +
                                  "ExecStart=\"/x\"\n"
                                  "WorkingDirectory=/srv/100%% sure\n"
                                  "StandardOutput=null\n"
                                  "StandardError=null\n"
                                  "Restart=no\n"
                                  "KillMode=mixed\n"
                                  "TimeoutStopSec=20\n");
  EXPECT_EQ(calls(), (std::vector<std::string>{"show-environment", SHOW, "daemon-reload", SHOW}));
}

TEST_F(LaunchctlStandIn, AServiceRunsFromBootstrapUntilBootout) {
  ASSERT_EQ(bootstrap(Installer::workerAgent(paths, "/opt/Vesk/Vesk")).status, 0);
  // Drops the calls made by bootstrap, so the list compared below begins with those of print.
  calls();

  auto print = launchctl({"print", target()});
  EXPECT_EQ(print.status, 0);
  EXPECT_EQ(print.output, target() + " = {\n\tactive count = 1\n\tstate = running\n}\n");
  // With -k a running service is restarted. Without it the manager is asked for a plain start,
  // which systemd answers with success when the service already runs.
  EXPECT_EQ(launchctl({"kickstart", "-k", target()}).status, 0);
  EXPECT_EQ(launchctl({"kickstart", target()}).status, 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{"show-environment", SHOW, "is-active --quiet com.chorvo.worker.service",
                                               "show-environment", SHOW, "restart com.chorvo.worker.service",
                                               "show-environment", SHOW, "start com.chorvo.worker.service"}));

  // The unit from the first bootstrap is still there, so the second is refused with status 5 and
  // does not replace it.
  auto again = launchctl({"bootstrap", "gui/" + uid(), paths.workerPlist().string()});
  EXPECT_EQ(again.status, 5) << "an agent that is loaded already";
  EXPECT_NE(again.output.find("Bootstrap failed: 5: Input/output error"), std::string::npos) << again.output;
  calls();

  EXPECT_EQ(launchctl({"bootout", target()}).status, 0);
  EXPECT_FALSE(fs::exists(unit()));
  // The service is stopped and disabled before the reload, while the manager still knows the unit.
  // The failed state is cleared last.
  EXPECT_EQ(calls(), (std::vector<std::string>{"show-environment", SHOW, "stop com.chorvo.worker.service",
                                               "disable --quiet com.chorvo.worker.service", "daemon-reload",
                                               "reset-failed com.chorvo.worker.service"}));

  print = launchctl({"print", target()});
  // The status for a service that is not loaded depends on the subcommand: 113 from print and
  // kickstart, 3 from bootout.
  EXPECT_EQ(print.status, 113);
  EXPECT_EQ(print.output, "Could not find service \"com.chorvo.worker\" in domain for user gui: " + uid() + "\n");
  EXPECT_EQ(launchctl({"kickstart", "-k", target()}).status, 113);
  EXPECT_EQ(launchctl({"bootout", target()}).status, 3);
  for (const auto& call : calls()) EXPECT_EQ(call, "show-environment") << "an unloaded agent is not touched";
}

TEST_F(LaunchctlStandIn, ThePrintOfAStoppedServiceSaysItIsNotRunning) {
  ASSERT_EQ(bootstrap(Installer::workerAgent(paths, "/opt/Vesk/Vesk")).status, 0);
  // The recording systemctl keeps whether the service is active in a file next to its log, so
  // removing that file makes a loaded service look stopped.
  fs::remove(log().string() + ".active");  // the worker ended and the manager gave up on it
  auto print = launchctl({"print", target()});
  // Print succeeds for any loaded service, running or not, so a caller has to read the state line.
  // The text "state = running" does not occur inside "state = not running", so the two searches
  // below cannot both match one line.
  EXPECT_EQ(print.status, 0);
  EXPECT_EQ(print.output.find("state = running"), std::string::npos) << print.output;
  EXPECT_NE(print.output.find("state = not running"), std::string::npos) << print.output;
}

// The installer's own operations, with the shipped launchctl in the program table.
TEST_F(LaunchctlStandIn, TheInstallersOperationsStartRestartAndStopTheWorker) {
  // The installer runs inside this process and takes no environment, so the fixture's values have
  // to be set on the process itself and put back at the end. An empty optional records a variable
  // that was not set, which is different from one set to empty text.
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : {"HOME", "PATH", "XDG_CONFIG_HOME", "VESK_TEST_SYSTEMCTL_LOG", "VESK_TEST_PASSWD_HOME"}) {
    const char* value = std::getenv(name);
    saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    if (environment.count(name)) {
      ::setenv(name, environment[name].c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // The optional lets the replacement be ended by hand before the environment is restored. In this
  // test the name hides the fixture's launchctl(), so the calls go through the installer.
  std::optional<testing_only::ScopedProgram> launchctl(std::in_place, Program::launchctl, standIn());

  Installer::writePlist(Installer::workerAgent(paths, "/opt/Vesk/Vesk"), paths.workerPlist());
  EXPECT_FALSE(Installer::workerRunning());
  Installer::startWorker(paths);
  EXPECT_TRUE(fs::exists(unit()));
  EXPECT_TRUE(Installer::workerRunning());
  // Clears the calls of the first start, so the stop looked for below must come from the second
  // one.
  calls();

  // Starting again picks up the agent as it now stands on disk.
  Installer::writePlist(Installer::workerAgent(paths, "/opt/Newer/Vesk"), paths.workerPlist());
  Installer::startWorker(paths);
  EXPECT_EQ(settings("ExecStart"), (std::vector<std::string>{"\"/opt/Newer/Vesk\" \"--run-worker\""}));
  // Bootstrap refuses a label that is already loaded, so a second start has to take the old unit
  // away first. The stop in the list is the trace of that, and the restart at the end is what
  // kickstart -k asks for.
  std::vector<std::string> seen = calls();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "stop com.chorvo.worker.service"), seen.end());
  EXPECT_EQ(seen.back(), "restart com.chorvo.worker.service");
  EXPECT_TRUE(Installer::workerRunning());

  Installer::restartWorker();
  EXPECT_EQ(calls().back(), "restart com.chorvo.worker.service");
  Installer::stopWorker();
  EXPECT_FALSE(fs::exists(unit()));
  EXPECT_FALSE(Installer::workerRunning());

  launchctl.reset();
  for (const auto& [name, value] : saved) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

// Each argument reaches the program as it stands in the agent, whatever it holds.
TEST_F(LaunchctlStandIn, HostileValuesStayInsideTheirOwnArgument) {
  struct Case {
    std::string value;
    std::string argument;     // as ExecStart carries it
    std::string environment;  // as Environment= carries VALUE=value; empty: refused there
  };
  // A percent sign is doubled in both places, but a dollar sign only in ExecStart, because systemd
  // expands variables in command arguments and not in Environment. So $HOME becomes $$HOME as an
  // argument and stays $HOME as a value. Quotes and backslashes get a backslash in both. Control
  // characters are written as escapes in an argument, so a line break becomes \n and the setting
  // stays on one line.
  const Case cases[] = {
      {"two words", "\"two words\"", "\"VALUE=two words\""},
      {"100%h", "\"100%%h\"", "\"VALUE=100%%h\""},
      {"$HOME", "\"$$HOME\"", "\"VALUE=$HOME\""},
      {"${HOME}", "\"$${HOME}\"", "\"VALUE=${HOME}\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\"", "\"VALUE=say \\\"hi\\\"\""},
      {"it's", "\"it's\"", "\"VALUE=it's\""},
      {"back\\slash\\", "\"back\\\\slash\\\\\"", "\"VALUE=back\\\\slash\\\\\""},
      {";", "\";\"", "\"VALUE=;\""},
      {"a; rm -rf ~", "\"a; rm -rf ~\"", "\"VALUE=a; rm -rf ~\""},
      {"<&> # not a comment", "\"<&> # not a comment\"", "\"VALUE=<&> # not a comment\""},
      {"", "\"\"", "\"VALUE=\""},
      {"line\nbreak", "\"line\\nbreak\"", ""},
      {"tab\there\r", "\"tab\\there\\r\"", ""},
      {"bell\x07", "\"bell\\x07\"", ""},
  };
  // A program path that is hostile too, and real, so the manager's own reader can check it.
  fs::path folder = home.path() / "My Apps; 100% $HOME";
  fs::create_directories(folder);
  fs::path program = folder / "Vesk";
  writeFileAtomically(program, "#!/bin/sh\n", 0755);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    // A unit left by the previous case would make bootstrap fail with status 5 as already loaded.
    fs::remove(unit());
    PlistDict env{{"VALUE", c.value}};
    auto result = bootstrap({{"Label", WORKER_LABEL},
                             {"ProgramArguments", PlistValue::Array{program.string(), c.value, "--next"}},
                             {"EnvironmentVariables", c.environment.empty() ? PlistDict{} : env}});
    ASSERT_EQ(result.status, 0) << result.output;
    // In the program path the percent sign is doubled but the dollar sign is not, since systemd
    // does not expand variables in the first word of ExecStart.
    std::string exec = "\"" + home.path().string() + "/My Apps; 100%% $HOME/Vesk\" " + c.argument + " \"--next\"";
    EXPECT_EQ(settings("ExecStart"), std::vector<std::string>{exec});
    if (!c.environment.empty()) {
      EXPECT_EQ(settings("Environment"), std::vector<std::string>{c.environment});
    } else {
      // The same value is tried again, now in the environment alone. The unit from the first run
      // has to go first, or status 5 could come from the label being loaded already.
      fs::remove(unit());
      result = bootstrap({{"Label", WORKER_LABEL},
                          {"ProgramArguments", PlistValue::Array{program.string()}},
                          {"EnvironmentVariables", env}});
      EXPECT_EQ(result.status, 5) << "the manager refuses control characters in the environment";
      EXPECT_FALSE(fs::exists(unit()));
    }
  }

  // The manager's own reader takes the last unit whole, program path included.
  if (::access("/usr/bin/systemd-analyze", X_OK) != 0) {
    GTEST_SKIP() << "systemd-analyze is not installed: the manager's reader was not asked";
  }
  fs::remove(unit());
  ASSERT_EQ(bootstrap({{"Label", WORKER_LABEL},
                       {"ProgramArguments", PlistValue::Array{program.string(), "a \"b\" \\ $c %d", "line\nbreak"}},
                       {"EnvironmentVariables", PlistDict{{"PATH", "/a b:%c \"q\" \\"}}},
                       {"KeepAlive", true},
                       {"StandardOutPath", (folder / "100% log").string()}})
                .status,
            0);
  // Warnings need not change the exit status, so the output has to be empty as well.
  auto verified = runProcess("/usr/bin/systemd-analyze", {"verify", "--man=no", unit().string()});
  EXPECT_EQ(verified.status, 0) << verified.output << readFile(unit()).value_or("");
  EXPECT_EQ(verified.output, "");
}

TEST_F(LaunchctlStandIn, AgentsAUnitCannotCarryExactlyAreRefused) {
  struct Case {
    std::string what;
    std::optional<PlistDict> agent;  // nothing: `bytes` are the file
    std::string bytes;
  };
  const PlistValue::Array program{"/opt/Vesk/Vesk"};
  // Starts from an agent that has a good label and program, then adds or replaces the given keys.
  // With a Label of -H the program stays and the label changes. It cannot take a key away, so the
  // cases without a label or program build their own dictionary.
  auto with = [&](PlistDict extra) {
    PlistDict agent{{"Label", WORKER_LABEL}, {"ProgramArguments", program}};
    for (auto& [key, value] : extra) agent.insert_or_assign(key, value);
    return agent;
  };
  // The refusals cover names that would change the unit's path or be read as an option, values of
  // the wrong type, and files that cannot be parsed. The newline in the error log path shows what
  // is at stake: copied as it stands, the text after it would become an ExecStartPre line of its
  // own. The character reference in the entity case is valid XML, yet it is refused too.
  const Case cases[] = {
      {"a label that climbs out of the unit folder", with({{"Label", "../../escape"}}), ""},
      {"a label read as an option", with({{"Label", "-H"}}), ""},
      {"a label with a blank", with({{"Label", "two words"}}), ""},
      {"a label with a specifier", with({{"Label", "a%h"}}), ""},
      {"no label", PlistDict{{"ProgramArguments", program}}, ""},
      {"a label that is not text", with({{"Label", 7}}), ""},
      {"a relative program", with({{"ProgramArguments", PlistValue::Array{"Vesk"}}}), ""},
      {"a program path with a quote", with({{"ProgramArguments", PlistValue::Array{"/opt/a\"b"}}}), ""},
      {"a program path with a backslash", with({{"ProgramArguments", PlistValue::Array{"/opt/a\\b"}}}), ""},
      {"a program path with a newline", with({{"ProgramArguments", PlistValue::Array{"/opt/a\nb"}}}), ""},
      {"no program", PlistDict{{"Label", WORKER_LABEL}}, ""},
      {"an empty program list", with({{"ProgramArguments", PlistValue::Array{}}}), ""},
      {"an argument that is not text", with({{"ProgramArguments", PlistValue::Array{"/x", 1}}}), ""},
      {"a Program key", with({{"Program", "/opt/Vesk/Vesk"}}), ""},
      {"an environment name with a dash", with({{"EnvironmentVariables", PlistDict{{"A-B", "x"}}}}), ""},
      {"an environment name with a blank", with({{"EnvironmentVariables", PlistDict{{"A B", "x"}}}}), ""},
      {"a relative log", with({{"StandardOutPath", "log.txt"}}), ""},
      {"a log path with a newline", with({{"StandardErrorPath", "/tmp/a\nExecStartPre=/bin/evil"}}), ""},
      {"a log path ending in a backslash", with({{"StandardOutPath", "/tmp/log\\"}}), ""},
      {"a log path ending in a blank", with({{"StandardOutPath", "/tmp/log "}}), ""},
      {"a keep-alive that is not a boolean", with({{"KeepAlive", "yes"}}), ""},
      {"a throttle that is not a number", with({{"KeepAlive", true}, {"ThrottleInterval", "10; rm"}}), ""},
      {"not a property list", std::nullopt, "[Service]\nExecStart=/bin/evil\n"},
      {"a binary property list", std::nullopt, std::string("bplist00\x08\x09", 10)},
      {"an entity it does not know", std::nullopt,
       "<plist><dict><key>Label</key><string>a&#x41;</string></dict></plist>"},
      {"a damaged property list", std::nullopt, plistXML(Installer::workerAgent(paths, "/x")).substr(0, 120)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.agent) {
      Installer::writePlist(*c.agent, paths.workerPlist());
    } else {
      writeFileAtomically(paths.workerPlist(), c.bytes);
    }
    auto result = launchctl({"bootstrap", "gui/" + uid(), paths.workerPlist().string()});
    EXPECT_EQ(result.status, 5) << result.output;
    EXPECT_NE(result.output.find("Bootstrap failed: 5: Input/output error"), std::string::npos) << result.output;
    // A missing unit folder counts as well as an empty one, because the refusal can come before
    // the folder is made.
    EXPECT_TRUE(!fs::exists(units()) || fs::is_empty(units())) << readFile(unit()).value_or("a unit elsewhere");
    // The manager is asked whether it answers and nothing more, so the agent is refused before the
    // unit's name is looked up or a reload is requested. Reading the calls here also clears them
    // for the next case.
    EXPECT_EQ(calls(), std::vector<std::string>{"show-environment"});
  }

  Installer::writePlist(Installer::workerAgent(paths, "/x"), paths.workerPlist());
  // The agent itself is good here, so the refusal comes from the domain: another user's, the
  // system's, or one without a user number.
  for (const std::string& domain :
       {"gui/" + std::to_string(::getuid() + 1), std::string("system"), std::string("gui")}) {
    EXPECT_EQ(launchctl({"bootstrap", domain, paths.workerPlist().string()}).status, 5) << domain;
  }
  EXPECT_EQ(launchctl({"bootstrap", "gui/" + uid(), (home.path() / "none.plist").string()}).status, 5);
  EXPECT_FALSE(fs::exists(unit()));
  // A label with a path in it is answered as a service that was not found, and so is a label in
  // another user's domain.
  EXPECT_EQ(launchctl({"bootout", "gui/" + uid() + "/../x"}).status, 3);
  EXPECT_EQ(launchctl({"print", "gui/" + std::to_string(::getuid() + 1) + "/" + WORKER_LABEL}).status, 113);
  // Status 64 stands for wrong usage: no subcommand, one that is not supported, or one without its
  // operands. In the last case -k is given but the target is not.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"load", "x.plist"}, {"bootstrap"}, {"print"}, {"kickstart", "-k"}}) {
    EXPECT_EQ(launchctl(args).status, 64) << (args.empty() ? "no subcommand" : args[0]);
  }
}

// What the manager would not load (bytes that are not UTF-8 to it, a line past its
// limit) or would drop with a warning (a path that is not normalized) fails the
// call before a unit is written.
TEST_F(LaunchctlStandIn, WhatTheManagerCannotTakeIsRefusedBeforeAUnitIsWritten) {
  // The bytes are swapped in after the property list has been turned into text, so they reach the
  // file without passing through the writer. The marker is plain letters and a dash, which need no
  // escaping in XML and can be found again as they stand.
  const std::string bad = "BAD-BYTES";  // stands for `bytes` in the written agent
  struct Case {
    std::string what;
    PlistDict extra;
    std::string bytes;
  };
  using Array = PlistValue::Array;
  // The bytes include a cut sequence, U+FFFE, a value above U+10FFFF, the surrogate U+D800 and a
  // slash coded in two bytes. The literal with \xff is split because a following b would be read
  // as part of the escape. The environment value has 1048570 bytes, and the setting name, quotes
  // and V= bring its line to 1048586, so the whole line has to be measured. A name of 256
  // characters is one more than Linux file systems commonly allow.
  const Case cases[] = {
      {"an argument that is not UTF-8",
       {{"ProgramArguments", Array{"/x", bad}}},
       "a\xff"
       "b"},
      {"an argument cut inside a character", {{"ProgramArguments", Array{"/x", bad}}}, "caf\xc3"},
      {"an argument with a noncharacter", {{"ProgramArguments", Array{"/x", bad}}}, "\xef\xbf\xbe"},
      {"an argument past the largest character", {{"ProgramArguments", Array{"/x", bad}}}, "\xf4\x90\x80\x80"},
      {"a program path that is not UTF-8", {{"ProgramArguments", Array{"/opt/" + bad}}}, "\xfe"},
      {"an environment value with a surrogate", {{"EnvironmentVariables", PlistDict{{"V", bad}}}}, "\xed\xa0\x80"},
      {"a working folder with an overlong slash", {{"WorkingDirectory", "/srv/" + bad}}, "\xc0\xaf"},
      {"a log path that is not UTF-8", {{"StandardOutPath", "/tmp/" + bad}}, "\xff.log"},
      {"an argument past the manager's line limit",
       {{"ProgramArguments", Array{"/x", bad}}},
       std::string(1200000, 'a')},
      {"an environment value that makes a line past it",
       {{"EnvironmentVariables", PlistDict{{"V", bad}}}},
       std::string(1048570, 'a')},
      {"a working folder that climbs", {{"WorkingDirectory", "/srv/../etc"}}, ""},
      {"a working folder ending in a dot", {{"WorkingDirectory", "/srv/."}}, ""},
      {"a log path that climbs", {{"StandardOutPath", "/tmp/logs/../x.log"}}, ""},
      {"a log path with a doubled slash", {{"StandardErrorPath", "/tmp//x.log"}}, ""},
      {"a log path ending in a slash", {{"StandardOutPath", "/tmp/logs/"}}, ""},
      {"a log path with a name too long for a path", {{"StandardOutPath", "/tmp/" + std::string(256, 'n')}}, ""},
  };
  fs::create_directories(paths.workerPlist().parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlistDict agent{{"Label", WORKER_LABEL}, {"ProgramArguments", PlistValue::Array{"/x"}}, {"KeepAlive", true}};
    for (const auto& [key, value] : c.extra) agent.insert_or_assign(key, value);
    std::string xml = plistXML(agent);
    // Cases without bytes are written unchanged. They do not contain the marker, so the search
    // would find nothing and replace would throw.
    if (!c.bytes.empty()) xml.replace(xml.find(bad), bad.size(), c.bytes);
    writeFileAtomically(paths.workerPlist(), xml);
    auto result = launchctl({"bootstrap", "gui/" + uid(), paths.workerPlist().string()});
    // The message is cut short because some cases carry more than a million characters that could
    // fill the test's output.
    EXPECT_EQ(result.status, 5) << result.output.substr(0, 300);
    EXPECT_NE(result.output.find("Bootstrap failed: 5: Input/output error"), std::string::npos);
    EXPECT_TRUE(!fs::exists(units()) || fs::is_empty(units())) << readFile(unit()).value_or("a unit elsewhere");
    EXPECT_EQ(calls(), std::vector<std::string>{"show-environment"});
  }
}

// A unit the manager read but did not load fails the call and is taken back.
TEST_F(LaunchctlStandIn, AUnitTheManagerDidNotLoadFailsTheCallAndGoes) {
  // Makes the recording systemctl report this load state, as the manager does for a unit with a
  // setting it cannot accept.
  environment["VESK_TEST_SYSTEMCTL_LOAD_STATE"] = "bad-setting";
  auto result = bootstrap(Installer::workerAgent(paths, "/opt/Vesk/Vesk"));
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.output,
            "launchctl: the user manager did not load com.chorvo.worker.service (bad-setting)\n"
            "Bootstrap failed: 5: Input/output error\n");
  EXPECT_TRUE(fs::is_empty(units()));
  EXPECT_FALSE(fs::exists(paths.log().parent_path())) << "nothing is made for a unit that is not there";
  // The state is read after the first reload. The unit is then removed, and the second reload
  // makes the manager forget it. Enable and start are never reached.
  EXPECT_EQ(calls(), (std::vector<std::string>{"show-environment", SHOW, "daemon-reload", SHOW, "daemon-reload"}));
}

// The password database's home, or no unit at all.
TEST_F(LaunchctlStandIn, AnAccountWithoutAHomeFolderGetsNoUnit) {
  // An empty home must end the call and not lead to HOME, which is still set in this environment
  // and names another folder.
  environment["VESK_TEST_PASSWD_HOME"] = "";
  Installer::writePlist(Installer::workerAgent(paths, "/opt/Vesk/Vesk"), paths.workerPlist());
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"bootstrap", "gui/" + uid(), paths.workerPlist().string()},
                                             {"kickstart", target()},
                                             {"bootout", target()}}) {
    auto result = launchctl(args);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.output, "launchctl: user " + uid() + " has no home folder in the password database\n");
  }
  EXPECT_FALSE(fs::exists(elsewhere()));
  EXPECT_FALSE(fs::exists(units()));
  // Not even show-environment is asked, so the home is looked up before the manager is contacted.
  EXPECT_EQ(calls(), std::vector<std::string>{});
}

TEST_F(LaunchctlStandIn, AUnitOfThePersonsOwnUnderTheSameNameIsNeverTouched) {
  const std::string own = "[Service]\nExecStart=/usr/bin/their-own-worker\n";
  fs::create_directories(units());
  writeFileAtomically(unit(), own);

  // The file has no marker line, so it blocks bootstrap like a loaded agent, while the other
  // subcommands answer that there is no such service. In particular bootout must not stop or
  // delete it.
  EXPECT_EQ(bootstrap(Installer::workerAgent(paths, "/opt/Vesk/Vesk")).status, 5);
  EXPECT_EQ(launchctl({"bootout", target()}).status, 3);
  EXPECT_EQ(launchctl({"kickstart", "-k", target()}).status, 113);
  auto print = launchctl({"print", target()});
  EXPECT_EQ(print.status, 113);
  EXPECT_EQ(readFile(unit()), own);
  for (const auto& call : calls()) EXPECT_EQ(call, "show-environment");
}

TEST_F(LaunchctlStandIn, WithoutAUserManagerEverySubcommandFailsAndChangesNothing) {
  // With this set, the recording systemctl fails as if there were no user bus, and its message is
  // expected at the end of launchctl's own.
  environment["VESK_TEST_SYSTEMCTL_NO_MANAGER"] = "1";
  Installer::writePlist(Installer::workerAgent(paths, "/opt/Vesk/Vesk"), paths.workerPlist());
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"bootstrap", "gui/" + uid(), paths.workerPlist().string()},
           {"kickstart", "-k", target()},
           {"print", target()},
           {"bootout", target()},
       }) {
    auto result = launchctl(args);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.output,
              "launchctl: no user service manager is running: Failed to connect to bus: No medium found\n")
        << args[0];
  }
  EXPECT_FALSE(fs::exists(units()));
  EXPECT_FALSE(fs::exists(paths.log().parent_path()));
  // One question for each of the four subcommands: after the failed answer none of them goes on to
  // another call.
  EXPECT_EQ(calls(), std::vector<std::string>(4, "show-environment"));
}

}  // namespace
}  // namespace vesk
