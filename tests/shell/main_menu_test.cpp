/*
 * Checks the application's menu bar against literal tables, then drives the delegate's menu
 * handling through state changes. Each test starts after a launch with the --background argument,
 * so the bar and the delegate already exist. One helper compares expected items field by field.
 * The later tests set state through the fixture, such as an updater phase or a sign-in, then
 * redraw, validate or send a key and look at the result. Top-level menus are addressed by
 * position, so reordering the bar changes what those indexes mean.
 */
#include "shell/shell_fixture.hpp"

#include "shell/main_menu.hpp"

namespace vesk::test {
namespace {

namespace Key = appkit::KeyModifier;

class MainMenu : public ShellFixture {
 protected:
  void SetUp() override {
    // Filled before launch(), because the hook that supplies the arguments reads this field when
    // called and would hand out an empty list during launching.
    arguments = {"--background"};
    launch();
  }

  std::shared_ptr<appkit::Menu> submenu(std::size_t index) { return app().mainMenu()->itemAt(index)->submenu(); }
};

// Expected state of one titled item. With delegate true the item must target the application
// delegate; with false its target must be null, which in AppKit leaves the action to the responder
// chain.
struct Row {
  std::string title, action, key;
  std::uint64_t modifiers;
  bool delegate;
  int tag = 0;
};

void expectRows(const appkit::Menu& menu, const std::vector<std::optional<Row>>& rows, const AppDelegate& owner) {
  // Checked first because the loop indexes both lists with i. A mismatch ends this helper but not
  // the calling test, so the remaining menus are still compared.
  ASSERT_EQ(menu.numberOfItems(), rows.size()) << menu.title();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto item = menu.itemAt(i);
    if (!rows[i]) {
      EXPECT_TRUE(item->isSeparator()) << menu.title() << " " << i;
      continue;
    }
    const Row& row = *rows[i];
    SCOPED_TRACE(row.title);
    EXPECT_EQ(item->title(), row.title);
    EXPECT_EQ(item->action(), row.action);
    EXPECT_EQ(item->keyEquivalent(), row.key);
    EXPECT_EQ(item->keyEquivalentModifierMask(), row.modifiers);
    // Compares identity, not equality. The cast to the Responder base gives both branches of the
    // conditional one pointer type.
    EXPECT_EQ(item->target().get(), row.delegate ? static_cast<const appkit::Responder*>(&owner) : nullptr);
    EXPECT_EQ(item->tag(), row.tag);
  }
}

constexpr auto cmd = Key::command;

TEST_F(MainMenu, HoldsTheSixMenusWithTheirItems) {
  const auto& bar = app().mainMenu();
  ASSERT_TRUE(bar);
  std::vector<std::string> tops;
  for (const auto& top : bar->items()) {
    tops.push_back(top->title());
    EXPECT_EQ(top->submenu()->title(), top->title());
    EXPECT_TRUE(top->action().empty());
  }
  EXPECT_EQ(tops, (std::vector<std::string>{"Vesk", "File", "Edit", "View", "Window", "Help"}));

  auto vesk = submenu(0);
  // Stops the test before index 7 is used on a menu that is too short. The count of 14 includes
  // the separators.
  ASSERT_EQ(vesk->numberOfItems(), 14u);
  EXPECT_EQ(vesk->itemAt(7)->title(), "Services");
  // Services, Window and Help must be the very menu objects the application holds, not lookalikes
  // with the same items.
  EXPECT_EQ(vesk->itemAt(7)->submenu(), app().servicesMenu());
  EXPECT_EQ(app().windowsMenu(), submenu(4));
  EXPECT_EQ(app().helpMenu(), submenu(5));

  // Items without a key still carry the command mask, as About Vesk does; Services is the
  // exception with 0. The tags are spelled as 41 and 42, so a renumbering shows up here even
  // though other lookups use the Menus constants.
  expectRows(
      *vesk,
      {Row{"About Vesk", "about:", "", cmd, true}, Row{"Check for Updates…", "checkForUpdates:", "", cmd, true, 41},
       std::nullopt, Row{"Settings…", "openSettings:", ",", cmd, true}, std::nullopt,
       Row{"Sign Out…", "signOutFromMenu:", "", cmd, true, 42}, std::nullopt, Row{"Services", "", "", 0, false},
       std::nullopt, Row{"Hide Vesk", "hide:", "h", cmd, false},
       Row{"Hide Others", "hideOtherApplications:", "h", Key::option | cmd, false},
       Row{"Show All", "unhideAllApplications:", "", cmd, false}, std::nullopt,
       Row{"Quit Vesk", "terminate:", "q", cmd, false}},
      *delegate);
  expectRows(*submenu(2),
             {Row{"Undo", "undo:", "z", cmd, false}, Row{"Redo", "redo:", "z", Key::shift | cmd, false}, std::nullopt,
              Row{"Cut", "cut:", "x", cmd, false}, Row{"Copy", "copy:", "c", cmd, false},
              Row{"Paste", "paste:", "v", cmd, false},
              Row{"Paste and Match Style", "pasteAsPlainText:", "v", Key::option | Key::shift | cmd, false},
              Row{"Delete", "delete:", "", cmd, false}, Row{"Select All", "selectAll:", "a", cmd, false}},
             *delegate);
  expectRows(*submenu(3),
             {Row{"Reload Page", "reloadPage:", "r", cmd, true}, std::nullopt,
              Row{"Actual Size", "actualSize:", "0", cmd, true}, Row{"Zoom In", "zoomIn:", "+", cmd, true},
              Row{"Zoom Out", "zoomOut:", "-", cmd, true}, std::nullopt, Row{"Back", "goBack:", "[", cmd, true},
              Row{"Forward", "goForward:", "]", cmd, true}, std::nullopt,
              Row{"Enter Full Screen", "toggleFullScreen:", "f", Key::control | cmd, false}},
             *delegate);
  expectRows(*submenu(4),
             {Row{"Minimize", "performMiniaturize:", "m", cmd, false}, Row{"Zoom", "performZoom:", "", cmd, false},
              std::nullopt, Row{"Vesk", "showMain:", "0", Key::shift | cmd, true}, std::nullopt,
              Row{"Bring All to Front", "arrangeInFront:", "", cmd, false}},
             *delegate);
  expectRows(*submenu(5), {Row{"Vesk Help", "openHelp:", "?", cmd, true}}, *delegate);
  expectRows(*submenu(1), {Row{"Close Window", "performClose:", "w", cmd, false}}, *delegate);
  EXPECT_EQ(submenu(2)->numberOfItems(), 9u);
  EXPECT_EQ(submenu(2)->itemWithTitle("Paste and Match Style")->keyEquivalentModifierMask(),
            Key::option | Key::shift | cmd);
  EXPECT_EQ(vesk->itemWithTitle("Hide Others")->keyEquivalentModifierMask(), Key::option | cmd);
  EXPECT_EQ(vesk->itemWithTag(Menus::signOutTag)->title(), "Sign Out…");
}

TEST_F(MainMenu, TheUpdateItemFollowsTheUpdaterAfterEachRedraw) {
  // The same item is held across all the draws, so a redraw has to edit it in place; replacing it
  // would leave this pointer with the old title.
  auto item = submenu(0)->itemWithTag(Menus::updateTag);
  ASSERT_TRUE(item);
  update = UpdatePhase::Ready{"4.1"};
  delegate->draw();
  EXPECT_EQ(item->title(), "Restart to Update to 4.1…");
  EXPECT_EQ(item->action(), "applyUpdate:");
  // Ready was drawn just before, so the first pass, Downloading, must undo the restart title and
  // action. The later passes check that no other phase brings them back.
  for (UpdatePhase other : {UpdatePhase(UpdatePhase::Downloading{"4.1"}), UpdatePhase(UpdatePhase::Manual{"4.1"}),
                            UpdatePhase(UpdatePhase::Failed{"x"}), UpdatePhase(UpdatePhase::Checking{}),
                            UpdatePhase(UpdatePhase::Idle{}), UpdatePhase(UpdatePhase::Current{})}) {
    update = other;
    delegate->draw();
    EXPECT_EQ(item->title(), "Check for Updates…");
    EXPECT_EQ(item->action(), "checkForUpdates:");
  }
  EXPECT_EQ(item->target(), delegate);
}

TEST_F(MainMenu, SignOutIsEnabledOnlyWhenSignedInAndNotBusy) {
  auto item = submenu(0)->itemWithTag(Menus::signOutTag);
  EXPECT_EQ(delegate->validateMenuItem(*item), false);
  signIn();
  EXPECT_EQ(delegate->validateMenuItem(*item), true);
  // A hold on the status menu disables the item although the account is still signed in.
  delegate->statusMenu().hold("Uninstalling…");
  EXPECT_EQ(delegate->validateMenuItem(*item), false);
  freeStatusMenu();
  // The checks above ask the delegate directly. This one goes through the menu's own update, so
  // the item's enabled flag must follow too.
  submenu(0)->update();
  EXPECT_TRUE(item->isEnabled());
}

TEST_F(MainMenu, PageCommandsNeedAVisibleWebWindow) {
  auto view = submenu(3);
  auto reload = view->itemWithTitle("Reload Page");
  EXPECT_EQ(delegate->validateMenuItem(*reload), false);
  reload->perform();  // no web window: nothing opens, nothing breaks
  EXPECT_FALSE(webWindow());

  signIn();
  delegate->open(std::nullopt);
  ASSERT_TRUE(webWindow());
  for (const auto& item : view->items()) {
    // Full screen has no delegate target, so the delegate's answer for it is not part of this
    // check.
    if (item->isSeparator() || item->action() == "toggleFullScreen:") continue;
    EXPECT_EQ(delegate->validateMenuItem(*item), true) << item->title();
  }
  webWindow()->window()->miniaturize();
  EXPECT_EQ(delegate->validateMenuItem(*reload), false);
  // Restored before closing, so that the next refusal comes from the closed window and not from
  // the earlier miniaturizing.
  webWindow()->window()->deminiaturize();
  webWindow()->window()->close();
  EXPECT_EQ(delegate->validateMenuItem(*reload), false);
  EXPECT_EQ(delegate->validateMenuItem(*submenu(0)->itemWithTitle("About Vesk")), true);
}

TEST_F(MainMenu, ShiftCommandZeroOpensTheMainWindow) {
  // The key 0 is used twice: with command alone it is Actual Size, with shift and command it is
  // the Vesk item in the Window menu. Nobody has signed in here, so the window expected is the
  // welcome window.
  app().mainMenu()->performKeyEquivalent("0", Key::shift | cmd);
  EXPECT_TRUE(welcomeWindow());
  EXPECT_TRUE(welcomeWindow()->window()->isVisible());
}

}  // namespace
}  // namespace vesk::test
