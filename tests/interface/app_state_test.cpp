/*
 * Checks the application state from its plain values up to the button drawn from them. The tests
 * write the state's observable members directly and then read what is derived from them: the dot,
 * the status line, whether this Mac is a server, and the wording for updates. The button tests put
 * a view in a ui::Host, find its controls and press them, which runs closures stored on the same
 * state. The last test takes over the main queue, because a host redraws after a write on a later
 * turn and not during it.
 */
#include "interface/app_state.hpp"

#include <gtest/gtest.h>

#include "base/main_queue.hpp"
#include "interface/kit.hpp"
#include "interface/update_button.hpp"
#include "platform/ui/host.hpp"
#include "testing/manual_main_queue.hpp"
#include "view_probe.hpp"

namespace vesk {
namespace {

// The server and the update phase are compared with DEFAULT_SERVER and a default UpdatePhase
// instead of literals, so the test follows a change to either.
TEST(AppState, StartsNotPairedWithTheMutedDot) {
  AppState state;
  EXPECT_EQ(state.dot(), Kit::mutedForeground());
  EXPECT_EQ(state.line(), "This Mac isn't a server yet");
  EXPECT_FALSE(state.isServer());
  EXPECT_EQ(state.server.get(), DEFAULT_SERVER);
  EXPECT_TRUE(state.canRun.get());
  EXPECT_EQ(state.update.get(), UpdatePhase());
}

TEST(AppState, DotLineAndServerByPhaseAndBusy) {
  struct Case {
    Phase phase;
    std::optional<std::string> busy;
    ui::Color dot;
    bool server;
  };
  // Connecting, Connected and Offline count as a server; the other phases don't. A busy text
  // changes the dot and the line but not that answer: Connected while disconnecting shows the busy
  // dot and is still a server, and NotPaired while connecting is still not one.
  const Case cases[] = {
      {OtherInstall{"studio"}, std::nullopt, Kit::mutedForeground(), false},
      {Connecting{"Connected as mini: starting\u2026"}, std::nullopt, Kit::mutedForeground(), true},
      {Connected{"mini", std::nullopt}, std::nullopt, Kit::ok(), true},
      {Offline{"mini", "starting"}, std::nullopt, Kit::busy(), true},
      {Removed{"mini"}, std::nullopt, Kit::busy(), false},
      {NotPaired{}, std::nullopt, Kit::mutedForeground(), false},
      {Connected{"mini", std::nullopt}, std::string("Disconnecting\u2026"), Kit::busy(), true},
      {NotPaired{}, std::string("Connecting this Mac\u2026"), Kit::busy(), false},
  };
  for (const Case& c : cases) {
    AppState state;
    state.phase = c.phase;
    state.busy = c.busy;
    EXPECT_EQ(state.dot(), c.dot) << c.phase;
    // The busy text replaces the phase's own line completely when there is one.
    EXPECT_EQ(state.line(), c.busy ? *c.busy : c.phase.line());
    EXPECT_EQ(state.isServer(), c.server) << c.phase;
  }
}

// There are no expectations here: the test passes when none of these calls throws or crashes on a
// state that nobody has wired up.
TEST(AppState, UnwiredActionsDoNothing) {
  AppState state;
  state.checkUpdates();
  state.applyUpdate();
  state.setOpenAtLogin(true);
  state.runSessions();
  state.disconnect();
  state.restartWorker();
  state.showLog();
  state.signIn();
  state.signOut();
  state.openVeskSettings();
  state.acknowledgements();
  state.uninstall();
  // An action can also be reset to null. Calling through AppState::run must then do nothing, and
  // run passes on arguments for actions that take one, such as the false below.
  state.checkUpdates = nullptr;
  AppState::run(state.checkUpdates);
  AppState::run(state.setOpenAtLogin, false);
}

TEST(AppState, EveryWriteAnnouncesEvenAnUnchangedValue) {
  AppState state;
  int announcements = 0;
  // Subscribing must not announce by itself, and the three writes below must each announce before
  // they return, as the count is read with no queue run in between. Skipping equal values or
  // merging writes would give a count below 3.
  state.subscribe([&] { ++announcements; });
  state.openAtLogin = false;
  state.server = state.server.get();
  state.phase = Phase();
  EXPECT_EQ(announcements, 3);
}

// Inputs and expected wording for one update line. Besides the phase, latest affects the wording
// when the phase is Current, and manualWhy when it is Manual. An empty dot means that the line
// shows none.
struct LineCase {
  const char* name;
  UpdatePhase update;
  std::optional<std::string> latest;
  std::optional<std::string> manualWhy;
  std::string server;
  std::string title;
  std::string detail;
  std::optional<ui::Color> dot;
};

TEST(UpdateLine, ByPhase) {
  // Expected texts are built from VERSION, so they survive a new version number. The rows for
  // Current rely on 1.0.0 being older than it and 99.0.0 newer: with a newer one named, the detail
  // drops "is the newest" though the title stays "Up to date".
  const std::string v = VERSION;
  const std::string https = "https://vesk.example";
  // A manual reason becomes the start of a sentence, so its first letter is capitalised. The
  // accented row proves that this works on characters and not bytes: U+00E9 takes two bytes in
  // UTF-8 and must become U+00C9. A failure's message is shown unchanged, with its small first
  // letter.
  const LineCase cases[] = {
      {"downloading",
       UpdatePhase::Downloading{"2.98.0"},
       {},
       {},
       https,
       "Downloading Vesk 2.98.0\u2026",
       "It goes in when no window is open.",
       std::nullopt},
      {"ready",
       UpdatePhase::Ready{"2.98.0"},
       {},
       {},
       https,
       "Vesk 2.98.0 is ready",
       "Restart to use it; your sessions keep running.",
       Kit::ok()},
      {"manual without reason",
       UpdatePhase::Manual{"2.98.0"},
       {},
       {},
       https,
       "Vesk 2.98.0 is out",
       "This copy isn't where it can update, so it can't update itself: download it.",
       Kit::busy()},
      {"manual with reason",
       UpdatePhase::Manual{"2.98.0"},
       {},
       std::string("it runs from a disk image"),
       https,
       "Vesk 2.98.0 is out",
       "It runs from a disk image, so it can't update itself: download it.",
       Kit::busy()},
      {"manual with accented reason",
       UpdatePhase::Manual{"2.98.0"},
       {},
       std::string("\u00E9crit ailleurs"),
       https,
       "Vesk 2.98.0 is out",
       "\u00C9crit ailleurs, so it can't update itself: download it.",
       Kit::busy()},
      {"failed",
       UpdatePhase::Failed{"the DMG holds no Vesk.app"},
       {},
       {},
       https,
       "Couldn't update",
       "the DMG holds no Vesk.app",
       Kit::alert()},
      {"idle", UpdatePhase::Idle{}, {}, {}, https, "Vesk " + v, "It looks for updates every 4 hours.", std::nullopt},
      {"checking",
       UpdatePhase::Checking{},
       {},
       {},
       "http://127.0.0.1:8787",
       "Checking for updates\u2026",
       "Asking 127.0.0.1:8787.",
       std::nullopt},
      {"current, nothing named",
       UpdatePhase::Current{},
       {},
       {},
       https,
       "Up to date",
       "Vesk " + v + " is the newest.",
       std::nullopt},
      {"current, the same",
       UpdatePhase::Current{},
       v,
       {},
       https,
       "Up to date",
       "Vesk " + v + " is the newest.",
       std::nullopt},
      {"current, older named",
       UpdatePhase::Current{},
       std::string("1.0.0"),
       {},
       https,
       "Up to date",
       "Vesk " + v + " is the newest.",
       std::nullopt},
      {"current, newer named",
       UpdatePhase::Current{},
       std::string("99.0.0"),
       {},
       https,
       "Up to date",
       "Vesk " + v + ".",
       std::nullopt},
  };
  for (const LineCase& c : cases) {
    AppState state;
    state.update = c.update;
    state.latest = c.latest;
    state.manualWhy = c.manualWhy;
    state.server = c.server;
    AppState::UpdateLine line = state.updateLine();
    EXPECT_EQ(line.title, c.title) << c.name;
    EXPECT_EQ(line.detail, c.detail) << c.name;
    EXPECT_EQ(line.dot, c.dot) << c.name;
  }
}

TEST(UpdateButton, OffersTheActionThatFitsThePhase) {
  // One phase with the button it should offer. The text in calls is what the wired closures leave
  // behind after one press, and is empty for the phases that show a spinner.
  struct Case {
    UpdatePhase update;
    std::optional<std::string> label;  // none: a spinner
    PillButtonStyle::Kind kind;
    const char* calls;
  };
  using Kind = PillButtonStyle::Kind;
  const Case cases[] = {
      {UpdatePhase::Downloading{"2.98.0"}, std::nullopt, Kind::outline, ""},
      {UpdatePhase::Checking{}, std::nullopt, Kind::outline, ""},
      {UpdatePhase::Ready{"2.98.0"}, std::string("Restart"), Kind::primary, "apply"},
      {UpdatePhase::Manual{"2.98.0"}, std::string("Download"), Kind::outline, "apply"},
      {UpdatePhase::Failed{"x"}, std::string("Try again"), Kind::outline, "check"},
      {UpdatePhase::Idle{}, std::string("Check now"), Kind::outline, "check"},
      {UpdatePhase::Current{}, std::string("Check now"), Kind::outline, "check"},
  };
  for (const Case& c : cases) {
    auto state = std::make_shared<AppState>();
    state->update = c.update;
    // Both closures append to this string, so a press that ran the wrong action or ran one twice
    // would not match the expected word.
    std::string called;
    ui::Host host(updateRow(state));
    // The closures are looked up at the click, so wiring them late counts.
    state->checkUpdates = [&] { called += "check"; };
    state->applyUpdate = [&] { called += "apply"; };
    // The row is found by the title that the state itself produces, so the wording stays tested in
    // one place, in the UpdateLine test.
    test::RowProbe row = test::row(host, state->updateLine().title);
    ASSERT_TRUE(row) << c.update;
    // While the updater works there must be no button in the whole host, and the spinner must be
    // small. The button checks below don't apply, so the loop moves on.
    if (!c.label) {
      EXPECT_TRUE(row.hasSpinner()) << c.update;
      EXPECT_TRUE(host.buttons().empty()) << "nothing to click while the updater works";
      EXPECT_EQ(
          host.find([](const ui::HostNode& n) { return n.as<ui::node::Progress>(); }).node().environment.controlSize,
          ui::ControlSize::small);
      continue;
    }
    ui::NodeRef button = row.button(*c.label);
    ASSERT_TRUE(button) << c.update;
    EXPECT_TRUE(button.isEnabled());
    // Checked before the lines that dereference the style, as a button without a pill style gives
    // a null pointer.
    ASSERT_NE(test::pillStyle(button), nullptr);
    EXPECT_EQ(test::pillStyle(button)->kind, c.kind);
    EXPECT_EQ(test::pillStyle(button)->size, PillButtonStyle::Size::small);
    EXPECT_FALSE(test::pillStyle(button)->wide);
    button.press();
    EXPECT_EQ(called, c.calls) << c.update;
  }
}

TEST(UpdateButton, FollowsTheStateOnTheNextTurn) {
  // Holds back work sent to the main queue until drain() is called, which lets the test look at
  // the view between a write and its redraw.
  ScopedManualMainQueue main;
  auto state = std::make_shared<AppState>();
  ui::Host host(UpdateButton{state});
  EXPECT_TRUE(host.button("Check now"));
  state->update = UpdatePhase::Checking{};
  EXPECT_TRUE(host.button("Check now")) << "not before the value is stored";
  // Runs the pending redraw. Without it the host would still show the button for the previous
  // phase, as the line above confirms.
  main.queue().drain();
  EXPECT_FALSE(host.button("Check now"));
  state->update = UpdatePhase::Ready{"2.98.0"};
  main.queue().drain();
  EXPECT_TRUE(host.button("Restart"));
}

}  // namespace
}  // namespace vesk
