/*
 * Evaluates the settings, about and menu header views over an AppState, with no window, and checks
 * the resulting tree through the row probes. Most tests set the state, build a ui::Host and read
 * rows by title. After a later change the tree is brought up to date either by host.update() or,
 * where a manual main queue is installed, by draining it. Actions are checked by wiring the
 * state's closures to a Recorder, and translation by installing a table that puts marks around
 * each text that was looked up.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "base/main_queue.hpp"
#include "interface/about_view.hpp"
#include "interface/kit.hpp"
#include "interface/menu_header_view.hpp"
#include "interface/settings_view.hpp"
#include "platform/appkit/workspace.hpp"
#include "platform/ui/characters.hpp"
#include "platform/ui/host.hpp"
#include "platform/ui/localized.hpp"
#include "platform/ui/text_measure.hpp"
#include "testing/fixed_text_measurer.hpp"
#include "testing/manual_main_queue.hpp"
#include "testing/recording_workspace.hpp"
#include "view_probe.hpp"

namespace vesk {
namespace {

// Only the name and the server vary between tests; the device and the sign-in time are fixed
// filler that no check here reads.
Account account(std::optional<std::string> name, std::string server = "https://vesk.example") {
  Account a;
  a.server = std::move(server);
  a.deviceID = "D1";
  a.name = std::move(name);
  a.signedInAt = 1700000000;
  return a;
}

// Wires every action to a recorder, as the shell would.
struct Recorder {
  std::vector<std::string> calls;
  // Each closure captures this, so the recorder must stay in place and alive for as long as the
  // state's actions may be called.
  void wire(AppState& state) {
    state.checkUpdates = [this] { calls.push_back("checkUpdates"); };
    state.applyUpdate = [this] { calls.push_back("applyUpdate"); };
    state.setOpenAtLogin = [this](bool on) { calls.push_back(on ? "setOpenAtLogin(true)" : "setOpenAtLogin(false)"); };
    state.runSessions = [this] { calls.push_back("runSessions"); };
    state.disconnect = [this] { calls.push_back("disconnect"); };
    state.restartWorker = [this] { calls.push_back("restartWorker"); };
    state.showLog = [this] { calls.push_back("showLog"); };
    state.signIn = [this] { calls.push_back("signIn"); };
    state.signOut = [this] { calls.push_back("signOut"); };
    state.openVeskSettings = [this] { calls.push_back("openVeskSettings"); };
    state.acknowledgements = [this] { calls.push_back("acknowledgements"); };
    state.uninstall = [this] { calls.push_back("uninstall"); };
  }
};

// A table that marks every key it knows, so a looked-up text shows as «key».
ui::testing_only::ScopedLocalization marking(const std::vector<std::string>& keys) {
  // The result has to be kept in a variable, since the table applies only while that object lives.
  // A key with a placeholder keeps it inside the marks, so "On %@" is filled in to give «On
  // eu.vesk.example».
  std::map<std::string, std::string> table;
  for (const auto& key : keys) table[key] = "\u00AB" + key + "\u00BB";
  return ui::testing_only::ScopedLocalization(std::move(table));
}

std::string marked(const std::string& text) { return "\u00AB" + text + "\u00BB"; }

enum class Trailing { switchOff, switchOn, spinner };

// One starting state and what the settings view should show for it. The enabled map lists only the
// buttons a case cares about, so an empty map checks none, and switchEnabled isn't read when a
// spinner is expected.
struct SettingsCase {
  const char* name;
  std::function<void(AppState&)> setup;
  std::string runDetail;
  std::optional<ui::Color> runDot;
  Trailing trailing;
  bool switchEnabled;
  bool workerRow;
  std::string accountTitle;
  std::string accountDetail;
  std::map<std::string, bool> enabled;  // button label: enabled
};

// The run row's detail when this Mac isn't a server and no note is set.
const std::string kMake = "Make it one of your servers: start sessions on it.";

std::vector<SettingsCase> settingsCases() {
  return {
      {"signed out, not a server",
       [](AppState& s) { s.runNote = std::string("Sign in first."); },
       "Sign in first.",
       std::nullopt,
       Trailing::switchOff,
       false,
       false,
       "Not signed in",
       "Sign in to use Vesk here.",
       {{"Sign in", true}, {"Open", false}, {"Uninstall Vesk\u2026", true}, {"Check now", true}}},
      {"signed in, not paired",
       [](AppState& s) { s.account = account("Ana"); },
       kMake,
       std::nullopt,
       Trailing::switchOff,
       true,
       false,
       "Ana",
       "On vesk.example",
       {{"Sign out\u2026", true}, {"Open", true}}},
      {"signed in, cannot run here",
       [](AppState& s) {
         s.account = account("Ana");
         // An account alone isn't enough: with canRun false the switch is disabled, and the note
         // takes the place of the usual invitation.
         s.canRun = false;
         s.runNote = std::string("Move Vesk to Applications first.");
       },
       "Move Vesk to Applications first.",
       std::nullopt,
       Trailing::switchOff,
       false,
       false,
       "Ana",
       "On vesk.example",
       {}},
      {"removed while signed in",
       [](AppState& s) {
         s.account = account("Ana");
         // A removed Mac no longer counts as a server, so the switch is off and the worker row is
         // gone, but it can be switched on again. The detail and the dot still report the removal.
         s.phase = Removed{"mini"};
       },
       "mini was removed from the server",
       Kit::busy(),
       Trailing::switchOff,
       true,
       false,
       "Ana",
       "On vesk.example",
       {}},
      {"another install with a note",
       [](AppState& s) {
         s.account = account("Ana");
         // The phase gives this row no dot, and the text comes from the note. Without a note, as
         // in the next case, the usual invitation appears.
         s.phase = OtherInstall{"studio"};
         s.runNote = std::string("A server joined with a command runs here.");
       },
       "A server joined with a command runs here.",
       std::nullopt,
       Trailing::switchOff,
       true,
       false,
       "Ana",
       "On vesk.example",
       {}},
      {"another install without an account",
       [](AppState& s) { s.phase = OtherInstall{"studio"}; },
       kMake,
       std::nullopt,
       Trailing::switchOff,
       false,
       false,
       "Not signed in",
       "Sign in to use Vesk here.",
       {}},
      {"not paired, no account, can run",
       [](AppState& s) { s.canRun = true; },
       kMake,
       std::nullopt,
       Trailing::switchOff,
       false,
       false,
       "Not signed in",
       "Sign in to use Vesk here.",
       {{"Open", false}}},
      {"connected though sessions cannot run here",
       [](AppState& s) {
         s.account = account("Ana");
         // The name and the owner join into "Connected as mini · Ana's". The switch stays enabled
         // although canRun is false, since for a connected Mac it is the way to disconnect.
         s.phase = Connected{"mini", std::string("Ana")};
         s.canRun = false;
       },
       "Connected as mini \u00B7 Ana's",
       Kit::ok(),
       Trailing::switchOn,
       true,
       true,
       "Ana",
       "On vesk.example",
       {{"Restart", true}, {"Log", true}}},
      {"offline without an account",
       [](AppState& s) {
         // Neither an account nor canRun is needed to switch off a Mac that is already a server,
         // even while it is offline.
         s.phase = Offline{"mini", "starting"};
         s.canRun = false;
       },
       "mini: offline (starting)",
       Kit::busy(),
       Trailing::switchOn,
       true,
       true,
       "Not signed in",
       "Sign in to use Vesk here.",
       {}},
      {"connecting",
       [](AppState& s) {
         s.account = account("Ana");
         // The phase's own text is shown whole, and the Mac already counts as a server: the switch
         // is on and the worker row is there.
         s.phase = Connecting{"Connected as mini: starting\u2026"};
       },
       "Connected as mini: starting\u2026",
       Kit::mutedForeground(),
       Trailing::switchOn,
       true,
       true,
       "Ana",
       "On vesk.example",
       {}},
      {"busy while connected",
       [](AppState& s) {
         s.account = account("Ana");
         s.phase = Connected{"mini", std::nullopt};
         // Busy replaces both the phase's text and the switch. It disables Restart, Sign out and
         // Uninstall, while Log, Open, Acknowledgements and Check now stay usable.
         s.busy = std::string("Disconnecting\u2026");
       },
       "Disconnecting\u2026",
       Kit::busy(),
       Trailing::spinner,
       false,
       true,
       "Ana",
       "On vesk.example",
       {{"Restart", false},
        {"Sign out\u2026", false},
        {"Uninstall Vesk\u2026", false},
        {"Log", true},
        {"Open", true},
        {"Acknowledgements", true},
        {"Check now", true}}},
      {"busy and signed out",
       [](AppState& s) { s.busy = std::string("Uninstalling\u2026"); },
       "Uninstalling\u2026",
       Kit::busy(),
       Trailing::spinner,
       false,
       false,
       "Not signed in",
       "Sign in to use Vesk here.",
       {{"Sign in", true}, {"Open", false}, {"Uninstall Vesk\u2026", false}}},
      {"a note wins over busy",
       [](AppState& s) {
         // The two compete only for the text: the note wins it and the busy dot goes away, but the
         // trailing part is still the spinner.
         s.busy = std::string("Connecting this Mac\u2026");
         s.runNote = std::string("Sign in first.");
       },
       "Sign in first.",
       std::nullopt,
       Trailing::spinner,
       false,
       false,
       "Not signed in",
       "Sign in to use Vesk here.",
       {}},
      {"an account without a name, its own server",
       [](AppState& s) {
         s.account = account(std::nullopt, "http://[::1]:8787");
         s.server = "https://other.example";
       },
       kMake,
       std::nullopt,
       Trailing::switchOff,
       true,
       false,
       "Signed in",
       "On [::1]:8787",
       {}},
      {"a name in another script",
       [](AppState& s) { s.account = account("\u0410\u043D\u043D\u0430 \u00C9lise"); },
       kMake,
       std::nullopt,
       Trailing::switchOff,
       true,
       false,
       "\u0410\u043D\u043D\u0430 \u00C9lise",
       "On vesk.example",
       {}},
  };
}

TEST(SettingsView, GroupContentsByState) {
  for (const SettingsCase& c : settingsCases()) {
    // Names the case in each failure. A failed ASSERT ends the whole test, so the cases after it
    // don't run.
    SCOPED_TRACE(c.name);
    auto state = std::make_shared<AppState>();
    c.setup(*state);
    // The state is complete before the host is built, so the first evaluation already shows it and
    // no update is needed.
    ui::Host host(SettingsView{state});

    EXPECT_EQ(test::groupTitles(host), (std::vector<std::string>{"VESK FOR MAC", "THIS MAC", "ACCOUNT"}));

    test::RowProbe run = test::row(host, "Run sessions on this Mac");
    ASSERT_TRUE(run);
    EXPECT_EQ(run.detail(), c.runDetail);
    EXPECT_EQ(run.dot(), c.runDot);
    ui::NodeRef runSwitch = run.toggle();
    // The spinner takes the switch's place, so exactly one of the two may be in the row.
    if (c.trailing == Trailing::spinner) {
      EXPECT_TRUE(run.hasSpinner());
      EXPECT_FALSE(runSwitch);
    } else {
      ASSERT_TRUE(runSwitch);
      EXPECT_FALSE(run.hasSpinner());
      EXPECT_EQ(runSwitch.isOn(), c.trailing == Trailing::switchOn);
      EXPECT_EQ(runSwitch.isEnabled(), c.switchEnabled);
      EXPECT_EQ(runSwitch.node().accessibilityLabel(), "Run sessions on this Mac");
    }
    EXPECT_EQ(static_cast<bool>(test::row(host, "Its worker")), c.workerRow);

    // The title is part of the check: a wrong account name or placeholder means that no row is
    // found.
    test::RowProbe accountRow = test::row(host, c.accountTitle);
    ASSERT_TRUE(accountRow);
    EXPECT_EQ(accountRow.detail(), c.accountDetail);
    EXPECT_EQ(accountRow.dot(), std::nullopt);

    ui::NodeRef openAtLogin = host.toggle("Open at login");
    ASSERT_TRUE(openAtLogin);
    EXPECT_TRUE(openAtLogin.isEnabled()) << "always enabled";

    for (const auto& [label, enabled] : c.enabled) {
      ui::NodeRef button = host.button(label);
      ASSERT_TRUE(button) << label;
      EXPECT_EQ(button.isEnabled(), enabled) << label;
    }
  }
}

TEST(SettingsView, FixedRowsAndStyles) {
  auto state = std::make_shared<AppState>();
  state->account = account("Ana");
  state->phase = Connected{"mini", std::nullopt};
  ui::Host host(SettingsView{state});

  test::RowProbe login = test::row(host, "Open at login");
  EXPECT_EQ(login.detail(), "In the menu bar when you log in, with no window.");
  EXPECT_EQ(login.dot(), std::nullopt);
  EXPECT_EQ(test::row(host, "Its worker").detail(), "Restart it if sessions don't start; the log says what it did.");
  EXPECT_EQ(test::row(host, "Vesk's settings").detail(),
            "Voice, notifications, sign-in and devices, in Vesk's window.");
  // This row's title changes with the update state, so it is taken from the state and not written
  // out.
  EXPECT_TRUE(test::row(host, state->updateLine().title).button("Check now"));

  using Kind = PillButtonStyle::Kind;
  const std::map<std::string, Kind> kinds = {
      {"Restart", Kind::outline},        {"Log", Kind::outline},
      {"Sign out\u2026", Kind::outline}, {"Open", Kind::outline},
      {"Acknowledgements", Kind::ghost}, {"Uninstall Vesk\u2026", Kind::destructive},
  };
  for (const auto& [label, kind] : kinds) {
    ui::NodeRef button = host.button(label);
    ASSERT_TRUE(button) << label;
    EXPECT_EQ(test::pillStyle(button)->kind, kind) << label;
    EXPECT_EQ(test::pillStyle(button)->size, PillButtonStyle::Size::small) << label;
    EXPECT_FALSE(test::pillStyle(button)->wide) << label;
  }

  // The Sign in button exists only without an account, so its style needs a second evaluation with
  // the account removed.
  state->account = std::nullopt;
  host.update();
  EXPECT_EQ(test::pillStyle(host.button("Sign in"))->kind, Kind::primary);

  // The frame: a scroll view with indicators, 480 wide, and the header.
  ui::NodeRef scroll = host.find([](const ui::HostNode& n) { return n.as<ui::node::Scroll>(); });
  EXPECT_TRUE(scroll.node().as<ui::node::Scroll>()->showsIndicators);
  EXPECT_EQ(scroll.node().view.modifier<ui::mod::Frame>()->width, 480);
  EXPECT_TRUE(host.text("Settings"));
  EXPECT_TRUE(host.text(std::string("Vesk for Mac ") + VERSION));
  EXPECT_EQ(host.component("BrandMark").node().view.modifier<ui::mod::Frame>()->width, 36);
}

TEST(SettingsView, TheGroupsFixedWordingIsLookedUpAndItsDataIsNot) {
  const std::vector<std::string> keys = {"Vesk for Mac",
                                         "This Mac",
                                         "Account",
                                         "Open at login",
                                         "In the menu bar when you log in, with no window.",
                                         "Run sessions on this Mac",
                                         "Make it one of your servers: start sessions on it.",
                                         "Its worker",
                                         "Restart it if sessions don't start; the log says what it did.",
                                         "Signed in",
                                         "On %@",
                                         "Not signed in",
                                         "Sign in to use Vesk here.",
                                         "Vesk's settings",
                                         "Voice, notifications, sign-in and devices, in Vesk's window."};
  // Installed before the host is built, so that the first evaluation already looks its texts up
  // here.
  auto table = marking(keys);
  auto state = std::make_shared<AppState>();
  ui::Host host(SettingsView{state});
  // The caption is looked up first and put in capitals afterwards; the other way round, "THIS MAC"
  // would match no key in the table.
  EXPECT_EQ(test::groupTitles(host),
            (std::vector<std::string>{ui::uppercased(marked("Vesk for Mac")), ui::uppercased(marked("This Mac")),
                                      ui::uppercased(marked("Account"))}));
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Open at login", "In the menu bar when you log in, with no window."},
      {"Run sessions on this Mac", "Make it one of your servers: start sessions on it."},
      {"Not signed in", "Sign in to use Vesk here."},
      {"Vesk's settings", "Voice, notifications, sign-in and devices, in Vesk's window."},
  };
  for (const auto& [title, detail] : rows) {
    test::RowProbe probe = test::row(host, marked(title));
    ASSERT_TRUE(probe) << title;
    EXPECT_EQ(probe.detail(), marked(detail)) << title;
  }

  // A server: the worker row; an account without a name, and one whose name
  // reads like a key, which stays as it is.
  state->phase = Connected{"Its worker", std::nullopt};
  state->account = account(std::nullopt, "https://eu.vesk.example");
  host.update();
  EXPECT_EQ(test::row(host, marked("Its worker")).detail(),
            marked("Restart it if sessions don't start; the log says what it did."));
  EXPECT_EQ(test::row(host, marked("Run sessions on this Mac")).detail(), "Connected as Its worker");
  // The marks enclose the whole sentence, which shows that the pattern was looked up and the host
  // filled in afterwards.
  EXPECT_EQ(test::row(host, marked("Signed in")).detail(), "\u00ABOn eu.vesk.example\u00BB");
  state->account = account("Account");
  host.update();
  // Titles are compared exactly, so finding the unmarked text proves that the name wasn't
  // translated, although "Account" is a key.
  EXPECT_TRUE(test::row(host, "Account"));
}

TEST(SettingsView, EveryControlCallsItsAction) {
  auto state = std::make_shared<AppState>();
  state->account = account("Ana");
  state->phase = Offline{"mini", "starting"};
  ui::Host host(SettingsView{state});
  Recorder recorder;
  recorder.wire(*state);  // after the view was built: the current closures run

  const std::pair<const char*, const char*> buttons[] = {
      {"Check now", "checkUpdates"},         {"Restart", "restartWorker"}, {"Log", "showLog"},
      {"Sign out\u2026", "signOut"},         {"Open", "openVeskSettings"}, {"Acknowledgements", "acknowledgements"},
      {"Uninstall Vesk\u2026", "uninstall"},
  };
  for (const auto& [label, action] : buttons) {
    // Cleared before each press, so the comparison also catches a button that calls a second
    // action.
    recorder.calls.clear();
    host.button(label).press();
    EXPECT_EQ(recorder.calls, std::vector<std::string>{action}) << label;
  }

  recorder.calls.clear();
  // Offline still counts as a server, so this switch is on and flipping it asks to disconnect.
  // Open at login is off, so its flip asks for true.
  host.toggle("Run sessions on this Mac").flip();
  host.toggle("Open at login").flip();
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"disconnect", "setOpenAtLogin(true)"}));
  // The recorder changes nothing in the state, so both switches must still read as they did before
  // the flips.
  EXPECT_TRUE(host.toggle("Run sessions on this Mac").isOn()) << "a switch shows the state, not the click";
  EXPECT_FALSE(host.toggle("Open at login").isOn());

  // Now the same switch is off, and the same flip calls runSessions instead of disconnect.
  state->phase = NotPaired{};
  host.update();
  recorder.calls.clear();
  host.toggle("Run sessions on this Mac").flip();
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"runSessions"});

  state->account = std::nullopt;
  host.update();
  recorder.calls.clear();
  host.button("Sign in").press();
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"signIn"});
}

TEST(SettingsView, RowsFollowThePhaseWhileTheWindowIsOpen) {
  // Declared first, so that it is in place before the state and the host are made and their
  // updates wait for drain().
  ScopedManualMainQueue main;
  auto state = std::make_shared<AppState>();
  state->account = account("Ana");
  ui::Host host(SettingsView{state});
  EXPECT_FALSE(test::row(host, "Its worker"));
  state->phase = Connected{"mini", std::nullopt};
  // Two properties change before one drain, and the tree must show both of them: the worker row
  // from the phase and the spinner from busy.
  state->busy = std::string("Connecting this Mac\u2026");
  main.queue().drain();
  EXPECT_TRUE(test::row(host, "Its worker"));
  EXPECT_TRUE(test::row(host, "Run sessions on this Mac").hasSpinner());
  state->busy = std::nullopt;
  main.queue().drain();
  // With busy cleared, the switch is back in the spinner's place and shows the phase that was set
  // earlier.
  EXPECT_TRUE(test::row(host, "Run sessions on this Mac").toggle().isOn());
}

TEST(AboutView, CardRowsHeaderAndFooter) {
  struct Case {
    const char* name;
    std::optional<Account> account;
    std::string detail;
  };
  const Case cases[] = {
      {"signed out", std::nullopt, "Not yet"},
      {"signed in", account("Ana"), "Ana on vesk.example"},
      {"without a name, the account's own host", account(std::nullopt, "https://eu.vesk.example:8443"),
       "This Mac on eu.vesk.example:8443"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = std::make_shared<AppState>();
    state->account = c.account;
    // The same for every case, so the This Mac row can be seen not to depend on the account.
    state->phase = Removed{"mini"};
    ui::Host host(AboutView{state});
    EXPECT_EQ(test::groupTitles(host), std::vector<std::string>{}) << "the group has no title";
    EXPECT_EQ(test::row(host, "Signed in").detail(), c.detail);
    EXPECT_EQ(test::row(host, "Signed in").dot(), std::nullopt);
    EXPECT_EQ(test::row(host, "This Mac").detail(), "mini was removed from the server");
    EXPECT_EQ(test::row(host, "This Mac").dot(), Kit::busy());
    EXPECT_TRUE(test::row(host, "Vesk " + std::string(VERSION)).button("Check now"));
    EXPECT_TRUE(host.text("Vesk for Mac"));
    EXPECT_TRUE(host.text(std::string("Version ") + VERSION)) << "no build source outside a bundle";
    EXPECT_TRUE(host.text(std::string("Version ") + VERSION).node().view.modifier<ui::mod::TextSelection>());
    EXPECT_TRUE(host.text(AboutView::makerCaption));
    EXPECT_EQ(host.component("BrandMark").node().view.modifier<ui::mod::Frame>()->width, 72);
  }
}

// The source is cut to its first eight characters, and a shorter one is kept whole. Each accented
// letter below is two code points and three bytes, so its eight characters take 24 bytes; a cut by
// bytes would keep fewer than three of them.
TEST(AboutView, VersionLineShowsEightCharactersOfTheSource) {
  const std::string v = VERSION;
  EXPECT_EQ(AboutView::versionLine(std::nullopt).resolved(), "Version " + v);
  EXPECT_EQ(AboutView::versionLine(std::string("0123456789abcdef")).resolved(), "Version " + v + " \u00B7 01234567");
  EXPECT_EQ(AboutView::versionLine(std::string("abc")).resolved(), "Version " + v + " \u00B7 abc");
  // Characters, not bytes: accents and joined emoji stay whole.
  EXPECT_EQ(
      AboutView::versionLine(std::string("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301xyz")).resolved(),
      "Version " + v + " \u00B7 e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301");
  // The source is put in as data, so placeholders inside it stay as they are and aren't filled.
  EXPECT_EQ(AboutView::versionLine(std::string("%@%@")).resolved(), "Version " + v + " \u00B7 %@%@");
}

TEST(AboutView, FooterButtonsStayUsableWhileTheUpdateRowSpins) {
  auto state = std::make_shared<AppState>();
  // Makes the update row spin, the condition under which the footer buttons must still work.
  state->update = UpdatePhase::Checking{};
  ui::Host host(AboutView{state});
  Recorder recorder;
  recorder.wire(*state);
  // Records the addresses that the view asks the workspace to open.
  appkit::RecordingWorkspace workspace;
  EXPECT_TRUE(test::row(host, "Checking for updates\u2026").hasSpinner());
  ui::NodeRef acknowledgements = host.button("Acknowledgements");
  ui::NodeRef site = host.button(AboutView::makerSiteLabel);
  ASSERT_TRUE(acknowledgements);
  ASSERT_TRUE(site);
  EXPECT_EQ(test::pillStyle(acknowledgements)->kind, PillButtonStyle::Kind::ghost);
  EXPECT_EQ(test::pillStyle(site)->size, PillButtonStyle::Size::small);
  acknowledgements.press();
  site.press();
  // The site button goes through the workspace and not through an action of the state, so the
  // recorder holds only the other press.
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"acknowledgements"});
  EXPECT_EQ(workspace.opened(), std::vector<std::string>{AboutView::makerSite});
}

TEST(AboutView, FixedTextsAreLookedUp) {
  // The suffix after the placeholder shows that the pattern is looked up before the version is
  // filled in; a lookup of the finished text would find no such key.
  ui::testing_only::ScopedLocalization table(
      {{"Vesk for Mac", "Vesk f\u00FCr den Mac"}, {"Version %@", "Version %@ (de)"}});
  auto state = std::make_shared<AppState>();
  ui::Host host(AboutView{state});
  EXPECT_TRUE(host.text("Vesk f\u00FCr den Mac"));
  EXPECT_TRUE(host.text(std::string("Version ") + VERSION + " (de)"));
}

TEST(AboutView, TheGroupsFixedWordingIsLookedUpAndItsDataIsNot) {
  auto table =
      marking({"Signed in", "This Mac", "Not yet", "%@ on %@", "Vesk %@", "It looks for updates every 4 hours."});
  auto state = std::make_shared<AppState>();
  state->phase = Removed{"Signed in"};  // data that happens to read like a key
  ui::Host host(AboutView{state});
  EXPECT_EQ(test::row(host, marked("Signed in")).detail(), marked("Not yet"));
  // The phase's sentence has no marks at all, so neither the name nor the finished line was looked
  // up.
  EXPECT_EQ(test::row(host, marked("This Mac")).detail(), "Signed in was removed from the server");
  EXPECT_EQ(test::row(host, "\u00ABVesk " + std::string(VERSION) + "\u00BB").detail(),
            marked("It looks for updates every 4 hours."));

  state->account = account(std::nullopt, "https://eu.vesk.example");
  host.update();
  EXPECT_EQ(test::row(host, marked("Signed in")).detail(), "\u00AB\u00ABThis Mac\u00BB on eu.vesk.example\u00BB");
  state->account = account("Not yet");
  host.update();
  EXPECT_EQ(test::row(host, marked("Signed in")).detail(), "\u00ABNot yet on vesk.example\u00BB")
      << "a name is data, never looked up";
}

TEST(AboutView, TheCaptionNamesTheMakerTheUpdateChecksName) {
  auto state = std::make_shared<AppState>();
  ui::Host host(AboutView{state});
  // Written out instead of using AboutView::makerCaption, so a change to that constant fails here.
  EXPECT_TRUE(host.text("Made by Falvorn Inc."));
}

TEST(MenuHeaderView, ShowsTheBrandNameVersionAndStatus) {
  ScopedManualMainQueue main;
  auto state = std::make_shared<AppState>();
  ui::Host host(MenuHeaderView{state});
  EXPECT_TRUE(host.text("Vesk"));
  EXPECT_TRUE(host.text(VERSION));
  // The line for a new AppState, which isn't paired; its dot is the muted colour.
  ui::NodeRef line = host.text("This Mac isn't a server yet");
  ASSERT_TRUE(line);
  EXPECT_EQ(test::fillOf(host.component("StatusDot").node()), Kit::mutedForeground());
  EXPECT_EQ(host.component("StatusDot").node().view.modifier<ui::mod::Frame>()->width, 7);
  EXPECT_EQ(line.node().view.modifier<ui::mod::LineLimit>()->lines, 1);
  EXPECT_EQ(line.node().view.modifier<ui::mod::Truncation>()->mode, ui::TruncationMode::tail);
  EXPECT_EQ(host.component("BrandMark").node().view.modifier<ui::mod::Frame>()->width, 30);
  // The host's root wraps the view, so the view's own outermost modifiers are on the first child.
  const ui::View& root = host.root().children.at(0).view;
  EXPECT_EQ(root.modifier<ui::mod::Frame>()->width, 320);
  EXPECT_EQ(root.modifier<ui::mod::Frame>()->alignment, ui::Alignment::leading);
  EXPECT_EQ(root.modifier<ui::mod::Padding>()->insets, (ui::EdgeInsets{8, 14, 8, 14}));

  state->busy = std::string("Connecting this Mac\u2026");
  // The header follows the state only once the queue is drained; then busy replaces both the text
  // and the dot's colour.
  main.queue().drain();
  EXPECT_TRUE(host.text("Connecting this Mac\u2026"));
  EXPECT_EQ(test::fillOf(host.component("StatusDot").node()), Kit::busy());
}

TEST(MenuHeaderView, ALongStatusIsCutAtItsEndBetweenCharacters) {
  // Replaces the real text measuring, so that where the line is cut doesn't depend on the fonts of
  // the machine.
  ui::ScopedTextMeasurer fixed(std::make_shared<ui::FixedTextMeasurer>(0.5));
  auto state = std::make_shared<AppState>();
  state->phase = Connected{"\u00C9tienne's Mac Studio in the back office", std::string("\u00C9tienne")};
  ui::Host host(MenuHeaderView{state});
  // Found by the full text: the node keeps the whole line, and the shortening is worked out
  // separately below.
  ui::NodeRef line = host.text(state->line());
  ui::Font font = line.node().view.modifier<ui::mod::Font>()->font;
  // The line has what the 320-point item leaves after padding, tile and dot.
  double room = 320 - 2 * 14 - 30 - 10 - 7 - 6;
  // The room comes to 239 points: 320 less 28 of padding, 30 for the tile, 10 and 6 for the gaps
  // and 7 for the dot.
  std::string shown = ui::truncatedTail(state->line(), font, room);
  EXPECT_LT(ui::characterCount(shown), ui::characterCount(state->line()));
  // The ellipsis takes three bytes in UTF-8, so the last three bytes must be exactly that
  // character.
  EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
  // A search from the back limited to position 0 is a test for a prefix: the start of the line,
  // with its two-byte first letter of the name, must be intact.
  EXPECT_EQ(shown.rfind("Connected as \u00C9tienne", 0), 0u);
}

}  // namespace
}  // namespace vesk
