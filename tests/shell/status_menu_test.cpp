/*
 * Checks the status menu by putting the delegate into a phase, redrawing and reading back the
 * rows, icon and tool tip. The rows depend on several things at once: the worker's phase, whether
 * an account with a device token is there, whether another operation holds the menu, whether the
 * app must be moved first, and the update's phase. The fixture's flags are read at the next draw,
 * so a test sets them and then calls draw() or show(). A refresh is different: it learns the phase
 * anew through jobs and needs settle() before its result can be seen.
 */
#include "shell/shell_fixture.hpp"

#include <fstream>

#include "foundation/constants.hpp"
#include "interface/brand_mark.hpp"

namespace vesk::test {
namespace {

class StatusMenu : public ShellFixture {
 protected:
  void SetUp() override {
    arguments = {"--background"};
    launch();
    // Claude Code is looked for under the home too; put it there so the
    // tables below stay short, and test its row on its own.
    installClaude();
    // The launch may have drawn the menu before the tool was there, so it is drawn again.
    delegate->draw();
  }

  void installClaude() {
    auto tool = home.path() / ".local/bin/claude";
    std::filesystem::create_directories(tool.parent_path());
    // The stream is a temporary and closes at the end of this statement, before the permissions
    // change. An executable file in this place is enough for the menu.
    std::ofstream(tool) << "#!/bin/sh\n";
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  }

  void show(Phase phase, std::optional<std::string> busy = std::nullopt) {
    delegate->statusMenu().setPhase(std::move(phase));
    // Freed on each call, so a text held by an earlier show() doesn't carry over into a case that
    // passes none.
    freeStatusMenu();
    if (busy) delegate->statusMenu().hold(*busy);
    delegate->draw();
  }

  bool enabled(const std::string& title) {
    auto item = statusItem(title);
    // A missing row also gives false, but fails the test here, so EXPECT_FALSE(enabled(...)) can't
    // pass just because the row isn't in the menu.
    EXPECT_TRUE(item) << title;
    return item && item->isEnabled();
  }
};

using Rows = std::vector<std::string>;

TEST_F(StatusMenu, ShowsTheWorkerItemsOnlyForAServer) {
  struct Case {
    Phase phase;
    Rows rows;
  };
  const Rows worker = {"header", "-",         "Open Vesk", "Restart the worker", "Show the log", "Disconnect this Mac…",
                       "-",      "Settings…", "Quit Vesk"};
  const Rows signIn = {"header", "-",         "Open Vesk", "Sign in to run sessions on this Mac…",
                       "-",      "Settings…", "Quit Vesk"};
  // Nobody is signed in here, so phases without a worker offer to sign in. A worker installed by
  // other means gets neither set of rows.
  const std::vector<Case> cases = {
      {Connecting{"Connected as m: starting…"}, worker},
      {Connected{"m", std::nullopt}, worker},
      {Offline{"m", "no network"}, worker},
      {Removed{"m"}, signIn},
      {NotPaired{}, signIn},
      {OtherInstall{"cli"}, {"header", "-", "Open Vesk", "-", "Settings…", "Quit Vesk"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase.line());
    show(c.phase);
    EXPECT_EQ(titles(), c.rows);
  }
}

TEST_F(StatusMenu, ItemsCarryTheirActionsKeysAndTarget) {
  show(Connected{"m", std::nullopt});
  struct Case {
    std::string title, action, key;
  };
  for (const auto& c : std::vector<Case>{{"Open Vesk", "showMain:", ""},
                                         {"Restart the worker", "restartWorker", ""},
                                         {"Show the log", "showLog", ""},
                                         {"Disconnect this Mac…", "disconnect", ""},
                                         {"Settings…", "openSettings:", ","},
                                         {"Quit Vesk", "quit", "q"}}) {
    auto item = statusItem(c.title);
    ASSERT_TRUE(item) << c.title;
    EXPECT_EQ(item->action(), c.action);
    EXPECT_EQ(item->keyEquivalent(), c.key);
    // The mask is command even for rows without a key, where it has no effect.
    EXPECT_EQ(item->keyEquivalentModifierMask(), appkit::KeyModifier::command);
    EXPECT_EQ(item->target(), delegate);
  }
}

TEST_F(StatusMenu, ABusyDelegateDisablesTheWorkerItemsAndShowsItsText) {
  show(Connected{"m", std::nullopt}, "Disconnecting…");
  EXPECT_FALSE(enabled("Restart the worker"));
  // Showing the log changes nothing about the worker, so it stays available while the others are
  // held.
  EXPECT_TRUE(enabled("Show the log"));
  EXPECT_FALSE(enabled("Disconnect this Mac…"));
  EXPECT_EQ(delegate->statusMenu().item()->button()->toolTip(), std::string("Vesk ") + VERSION + ": Disconnecting…");
  // The phase is Connected here, and holding the menu must not dim the icon.
  EXPECT_FALSE(delegate->statusMenu().item()->button()->appearsDisabled());

  show(NotPaired{}, "Connecting this Mac…");
  EXPECT_FALSE(enabled("Sign in to run sessions on this Mac…"));
  // With an account the sign-in row becomes the run row, which has to be disabled by the same
  // hold.
  signIn();
  delegate->draw();
  EXPECT_FALSE(enabled("Run sessions on this Mac"));
}

// The tool tip is the version followed by the phase's own line. Connected is the one phase here
// that isn't dimmed.
TEST_F(StatusMenu, OnlyAConnectedOrBusyMacShowsItsIconAtFullStrength) {
  const std::vector<std::pair<Phase, bool>> cases = {
      {Connected{"m", "ann"}, false}, {Connecting{"x"}, true}, {Offline{"m", "w"}, true},
      {Removed{"m"}, true},           {NotPaired{}, true},     {OtherInstall{"c"}, true},
  };
  for (const auto& [phase, dimmed] : cases) {
    show(phase);
    EXPECT_EQ(delegate->statusMenu().item()->button()->appearsDisabled(), dimmed) << phase.line();
    EXPECT_EQ(delegate->statusMenu().item()->button()->toolTip(), std::string("Vesk ") + VERSION + ": " + phase.line());
    EXPECT_TRUE(delegate->statusMenu().item()->button()->image());
  }
}

TEST_F(StatusMenu, RunSessionsNeedsADeviceTokenAndAPlaceToRun) {
  signIn();
  show(Removed{"m"});
  EXPECT_TRUE(enabled("Run sessions on this Mac"));
  EXPECT_EQ(statusItem("Run sessions on this Mac")->action(), "runSessions");

  // The row stays but is disabled: the account is fine, the place the app runs from is not.
  needsMove = true;
  delegate->draw();
  EXPECT_FALSE(enabled("Run sessions on this Mac"));

  // Without the token the run row goes altogether, and the row in its place leads to the sign-in
  // window.
  dropDeviceToken();
  delegate->draw();
  EXPECT_FALSE(statusItem("Run sessions on this Mac"));
  EXPECT_EQ(statusItem("Sign in to run sessions on this Mac…")->action(), "showMain:");
  statusItem("Sign in to run sessions on this Mac…")->perform();
  EXPECT_TRUE(welcomeWindow());
}

TEST_F(StatusMenu, OffersClaudeCodeWhenItIsMissing) {
  // Undoes what SetUp put there; show() then draws the menu without it.
  std::filesystem::remove(home.path() / ".local/bin/claude");
  show(NotPaired{});
  auto item = statusItem("Get Claude Code…");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->action(), "getClaude");
}

// The update's row stands right above Settings… with a separator over it. When there is nothing to
// tell, the separator itself is in that place. Ready and Manual can be acted on, while the others
// lead to the About window.
TEST_F(StatusMenu, TheUpdateLineFollowsTheUpdater) {
  struct Case {
    UpdatePhase phase;
    std::optional<std::string> title;
    std::string action;
  };
  const std::vector<Case> cases = {
      {UpdatePhase::Downloading{"3.0"}, "Downloading Vesk 3.0…", "about:"},
      {UpdatePhase::Ready{"3.0"}, "Restart to update to Vesk 3.0", "applyUpdate:"},
      {UpdatePhase::Manual{"3.0"}, "Vesk 3.0 is out: download it…", "applyUpdate:"},
      {UpdatePhase::Failed{"no disk"}, "Couldn't update: no disk", "about:"},
      {UpdatePhase::Checking{}, "Checking for updates…", "about:"},
      {UpdatePhase::Idle{}, std::nullopt, ""},
      {UpdatePhase::Current{}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    update = c.phase;
    show(NotPaired{});
    auto rows = titles();
    auto settings = std::find(rows.begin(), rows.end(), "Settings…");
    // The rows before Settings… are read by stepping back from it, which would leave the vector if
    // it came first.
    ASSERT_NE(settings, rows.begin());
    if (!c.title) {
      EXPECT_EQ(*(settings - 1), "-");
      continue;
    }
    EXPECT_EQ(*(settings - 1), *c.title);
    EXPECT_EQ(*(settings - 2), "-");
    EXPECT_EQ(statusItem(*c.title)->action(), c.action);
    EXPECT_TRUE(statusItem(*c.title)->isEnabled());
  }
}

TEST_F(StatusMenu, ARefreshWhileBusyKeepsThePhaseButRedraws) {
  show(Removed{"m"}, "Disconnecting…");
  // Emptying the menu by hand makes a redraw visible: rows can be there afterwards only if it was
  // drawn again.
  delegate->statusMenu().menu()->removeAllItems();
  delegate->refresh();
  settle();
  // Nothing is paired, so a refresh that learned the phase would give NotPaired, as it does once
  // the menu is free. While it is held, the phase belongs to the operation under way.
  EXPECT_EQ(delegate->statusMenu().phase(), Phase(Removed{"m"}));
  EXPECT_FALSE(titles().empty());
  freeStatusMenu();
  // A click on the icon refreshes as well.
  delegate->statusMenu().item()->click();
  settle();
  EXPECT_EQ(delegate->statusMenu().phase(), Phase(NotPaired{}));
}

TEST_F(StatusMenu, APhaseThatCannotBeLearnedKeepsTheLastOne) {
  show(Removed{"m"});
  delegate->statusMenu().menu()->removeAllItems();
  // Makes learning the phase fail. The last known phase is kept, since a failure says nothing
  // about the worker.
  phaseFails = true;
  delegate->refresh();
  settle();
  EXPECT_EQ(delegate->statusMenu().phase(), Phase(Removed{"m"}));
  EXPECT_FALSE(titles().empty()) << "still redrawn";
  phaseFails = false;
  delegate->refresh();
  settle();
  EXPECT_EQ(delegate->statusMenu().phase(), Phase(NotPaired{}));
}

TEST_F(StatusMenu, SyncStateWritesTheRunNoteAndCanRun) {
  show(NotPaired{});
  EXPECT_EQ(delegate->state->runNote.get(), std::optional<std::string>("Sign in first."));
  signIn();
  needsMove = true;
  delegate->draw();
  EXPECT_EQ(delegate->state->runNote.get(),
            std::optional<std::string>("Move Vesk to Applications first, to run sessions on this Mac."));
  EXPECT_FALSE(delegate->state->canRun.get());
  // needsMove is still set, yet the note goes: an offline worker is already set up on this Mac, so
  // moving first no longer matters.
  show(Offline{"m", "w"});
  EXPECT_TRUE(delegate->state->canRun.get());
  EXPECT_EQ(delegate->state->runNote.get(), std::nullopt);
  EXPECT_TRUE(delegate->state->account.get().has_value());
  EXPECT_EQ(delegate->state->server.get(), server.base());
}

TEST_F(StatusMenu, SyncStateLeavesABusySignInWindowAlone) {
  needsMove = true;
  delegate->showWelcome(std::nullopt);
  auto model = welcomeWindow()->model;
  // These are the opposite of what a draw would write with needsMove set, so a draw that touched
  // the busy window would show.
  model->canRun = true;
  model->sessionsNote = std::nullopt;
  welcomeWindow()->settingUp();
  delegate->draw();
  EXPECT_TRUE(model->canRun.get());
  EXPECT_EQ(model->sessionsNote.get(), std::nullopt);
  // Back at idle, the same draw writes both values.
  welcomeWindow()->idle(std::nullopt);
  delegate->draw();
  EXPECT_FALSE(model->canRun.get());
  EXPECT_EQ(model->sessionsNote.get(),
            std::optional<std::string>("Move Vesk to Applications first, to run sessions on this Mac."));
}

}  // namespace
}  // namespace vesk::test
