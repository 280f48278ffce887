/*
 * Drives AppKit-style windows, menus, status items, alerts and the workspace from code, with no
 * user at the screen, and checks what they report back. The window, menu and application cases go
 * through the shared Application object, so their fixture puts a scope object around it for the
 * length of a test. Small delegates and targets record the calls that reach them, and scoped
 * helpers answer alerts, hold back the main queue or catch opened addresses. Such a helper has to
 * exist before the call it is meant to catch, so it is built first.
 */
#include <gtest/gtest.h>

#include "base/main_queue.hpp"
#include "platform/appkit/alert.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/status_item.hpp"
#include "platform/appkit/window.hpp"
#include "platform/appkit/window_controller.hpp"
#include "platform/appkit/workspace.hpp"
#include "testing/alert_driver.hpp"
#include "testing/manual_main_queue.hpp"
#include "testing/recording_workspace.hpp"

namespace vesk::appkit {
namespace {

// GoogleTest builds a new fixture object for each TEST_F, so the scope object is created before a
// test body runs and destroyed after it. The aliases below give that one fixture several suite
// names without adding any state.
class AppKitTest : public ::testing::Test {
 protected:
  testing_only::ScopedFreshApplication freshApplication;
};

// A delegate whose answers the test changes between calls. With the defaults it allows closing and
// gives no presentation options.
struct Watcher : WindowDelegate {
  int willClose = 0;
  bool allowClose = true;
  std::optional<std::uint64_t> options;
  bool windowShouldClose(Window&) override { return allowClose; }
  void windowWillClose(Window&) override { ++willClose; }
  std::optional<std::uint64_t> willUseFullScreenPresentationOptions(Window&, std::uint64_t proposed) override {
    // An empty optional means the delegate has no opinion, which differs from handing the proposal
    // back unchanged.
    if (!options) return std::nullopt;
    // Or-ing can only add bits to the proposal, never clear one that was proposed.
    return proposed | *options;
  }
};

using WindowTest = AppKitTest;

TEST_F(WindowTest, ShowsClosesAndTellsItsDelegate) {
  auto window = Window::make(makeRect(0, 0, 400, 300), StyleMask::titled | StyleMask::closable);
  auto watcher = std::make_shared<Watcher>();
  window->setDelegate(watcher);
  EXPECT_FALSE(window->isVisible());
  window->makeKeyAndOrderFront();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(Application::shared().keyWindow(), window);

  // performClose asks the delegate first. A refusal leaves the window visible and must not
  // announce a close, which is why the count at the end is 1 after two attempts.
  watcher->allowClose = false;
  window->performClose();
  EXPECT_TRUE(window->isVisible());
  watcher->allowClose = true;
  window->performClose();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->isKeyWindow());
  EXPECT_EQ(watcher->willClose, 1);
}

TEST_F(WindowTest, HoldsItsDelegateWeakly) {
  auto window = Window::make(makeRect(0, 0, 10, 10), StyleMask::titled | StyleMask::closable);
  // The temporary shared_ptr is the sole owner and dies at the end of this statement. If the
  // window kept a strong reference, delegate() would still return the watcher.
  window->setDelegate(std::make_shared<Watcher>());
  EXPECT_EQ(window->delegate(), nullptr);
  // Closing has to work after the delegate has gone.
  window->close();
}

TEST_F(WindowTest, MiniaturizesOnlyWithTheFlag) {
  auto plain = Window::make(makeRect(0, 0, 10, 10), StyleMask::titled | StyleMask::closable);
  plain->makeKeyAndOrderFront();
  // Without the flag the call is simply ignored: no exception, no change of state.
  plain->miniaturize();
  EXPECT_FALSE(plain->isMiniaturized());
  auto web = Window::make(makeRect(0, 0, 10, 10), 0x800F);
  web->makeKeyAndOrderFront();
  web->miniaturize();
  EXPECT_TRUE(web->isMiniaturized());
  EXPECT_FALSE(web->isVisible());
  // Bringing a miniaturized window to the front also restores it, so no separate call is needed to
  // undo miniaturize.
  web->makeKeyAndOrderFront();
  EXPECT_FALSE(web->isMiniaturized());
  EXPECT_TRUE(web->isVisible());
}

TEST_F(WindowTest, FullScreenTellsOnlyItsOwnObservers) {
  auto window = Window::make(makeRect(0, 0, 10, 10), 0x800F);
  auto other = Window::make(makeRect(0, 0, 10, 10), 0x800F);
  std::vector<std::string> heard;
  window->addObserver(WindowNotification::didEnterFullScreen, [&] { heard.push_back("enter"); });
  window->addObserver(WindowNotification::willExitFullScreen, [&] { heard.push_back("will exit"); });
  // Only this token is kept, because this is the one observer the test takes away again.
  auto token = window->addObserver(WindowNotification::didExitFullScreen, [&] { heard.push_back("exit"); });
  // Toggled while window's observers are already registered. If observers were shared between
  // windows, "enter" would be heard twice.
  other->toggleFullScreen();
  window->toggleFullScreen();
  EXPECT_TRUE(window->isFullScreen());
  // Removed between entering and leaving full screen, so the second toggle reports "will exit" but
  // no longer "exit".
  window->removeObserver(token);
  window->toggleFullScreen();
  EXPECT_EQ(heard, (std::vector<std::string>{"enter", "will exit"}));
}

TEST_F(WindowTest, AnswersPresentationOptionsOnlyWhenTheDelegateDoes) {
  auto window = Window::make(makeRect(0, 0, 10, 10), 0x800F);
  // The delegate is called directly here; the window is only an argument and never enters full
  // screen.
  Watcher watcher;
  EXPECT_EQ(watcher.willUseFullScreenPresentationOptions(*window, 1), std::nullopt);
  watcher.options = 0xC04;
  // The proposed bit 1 is not part of 0xC04, so 0xC04 | 1 = 0xC05 shows that both the proposal and
  // the delegate's options survive.
  EXPECT_EQ(watcher.willUseFullScreenPresentationOptions(*window, 1), 0xC05u);
  EXPECT_EQ(
      PresentationOptions::fullScreen | PresentationOptions::autoHideMenuBar | PresentationOptions::autoHideToolbar,
      0xC04u);
}

TEST_F(WindowTest, GeometryAndSavedFrames) {
  auto window = Window::make(makeRect(0, 0, 1200, 800), 0x800F);
  EXPECT_EQ(window->frame().size, (Size{1200, 800}));
  EXPECT_EQ(window->contentLayoutRect().size.height, 800 - Window::titlebarHeight);
  // A toolbar replaces the plain title bar height with the taller combined one; the two heights
  // are not added together.
  window->setToolbar(Toolbar{"VeskMain", ToolbarStyle::unified});
  EXPECT_EQ(window->contentLayoutRect().size.height, 800 - Window::toolbarTitlebarHeight);
  EXPECT_TRUE(window->standardWindowButton(WindowButton::zoom));

  // Nothing has been stored under this name yet, so the lookup reports false.
  EXPECT_FALSE(window->setFrameUsingName("VeskMain"));
  window->center();
  Rect visible = Screen::main().visibleFrame();
  EXPECT_DOUBLE_EQ(window->frame().midX(), visible.midX());
  EXPECT_DOUBLE_EQ(window->frame().midY(), visible.midY());
  EXPECT_TRUE(window->setFrameAutosaveName("VeskMain"));
  // Once the window owns an autosave name, a plain setFrame is enough to store the frame. This is
  // the rectangle that next reads back below.
  window->setFrame(makeRect(10, 20, 900, 700));

  auto next = Window::make(makeRect(0, 0, 1200, 800), 0x800F);
  // While the first window holds the name, a second one cannot claim it for saving, yet it may
  // still read the frame stored under it.
  EXPECT_FALSE(next->setFrameAutosaveName("VeskMain")) << "the name is another window's";
  EXPECT_TRUE(next->setFrameUsingName("VeskMain"));
  EXPECT_EQ(next->frame(), makeRect(10, 20, 900, 700));

  auto untitled = Window::make(makeRect(0, 0, 10, 10), StyleMask::borderless);
  EXPECT_FALSE(untitled->standardWindowButton(WindowButton::zoom));
}

TEST_F(WindowTest, ControllerShowsItsWindowInFront) {
  auto controller = std::make_shared<WindowController>(Window::make(makeRect(0, 0, 10, 10), 0x8003));
  controller->showWindow();
  EXPECT_TRUE(controller->window()->isVisible());
  EXPECT_TRUE(controller->window()->isKeyWindow());
  // The controller still returns its window after close(), so the window can be asked about its
  // state.
  controller->close();
  EXPECT_FALSE(controller->window()->isVisible());
}

// Answers for three actions and only records what it is told to perform. Its validation depends on
// a flag the test can flip.
struct Target : Responder {
  std::vector<std::string> performed;
  bool signOutAllowed = false;
  bool respondsTo(const std::string& action) const override {
    // Action names are compared as whole strings, so a trailing colon counts: "quit" is answered
    // here, "quit:" would not be.
    return action == "showMain:" || action == "signOutFromMenu:" || action == "quit";
  }
  void perform(const std::string& action, MenuItem*) override { performed.push_back(action); }
  std::optional<bool> validateMenuItem(const MenuItem& item) const override {
    // Only the sign-out item follows the flag; other items are reported as valid.
    if (item.action() == "signOutFromMenu:") return signOutAllowed;
    return true;
  }
};

// One object plays three parts: application delegate, responder and menu delegate. As a responder
// it answers only "about:", so a test can tell its calls from those of a Target.
struct Delegate : ApplicationDelegate, Responder, MenuDelegate {
  int launched = 0;
  int willTerminate = 0;
  int menuOpened = 0;
  std::vector<bool> reopened;
  std::vector<std::string> performed;
  void applicationDidFinishLaunching() override { ++launched; }
  bool applicationShouldHandleReopen(bool visible) override {
    reopened.push_back(visible);
    return true;
  }
  void applicationWillTerminate() override { ++willTerminate; }
  bool respondsTo(const std::string& action) const override { return action == "about:"; }
  void perform(const std::string& action, MenuItem*) override { performed.push_back(action); }
  void menuWillOpen(Menu&) override { ++menuOpened; }
};

using MenuTest = AppKitTest;

TEST_F(MenuTest, ItemsSendTheirActionToTheirTargetOrAlongTheChain) {
  auto target = std::make_shared<Target>();
  auto delegate = std::make_shared<Delegate>();
  // This puts the delegate on the path of actions that have no target, which is how the About item
  // below reaches it.
  Application::shared().setDelegate(delegate);
  Menu menu;
  auto open = MenuItem::make("Open Vesk", "showMain:");
  open->setTarget(target);
  auto about = MenuItem::make("About Vesk", "about:");
  auto nothing = MenuItem::make("Nothing", "copy:");
  menu.addItem(open);
  menu.addItem(MenuItem::separator());
  menu.addItem(about);
  menu.addItem(nothing);
  EXPECT_TRUE(open->perform());
  EXPECT_TRUE(about->perform());
  // Nobody responds to "copy:", and perform reports that by returning false.
  EXPECT_FALSE(nothing->perform());
  // A disabled item refuses to act even though its target responds, so the target's list keeps a
  // single "showMain:".
  open->setEnabled(false);
  EXPECT_FALSE(open->perform());
  EXPECT_EQ(target->performed, (std::vector<std::string>{"showMain:"}));
  EXPECT_EQ(delegate->performed, (std::vector<std::string>{"about:"}));
  // Adding an item also links it back to its menu by address.
  EXPECT_EQ(open->menu(), &menu);
}

TEST_F(MenuTest, AutoenablingAsksTheTargetAndAFixedMenuKeepsItsFlags) {
  auto target = std::make_shared<Target>();
  Menu menu;
  auto signOut = MenuItem::make("Sign Out\u2026", "signOutFromMenu:");
  signOut->setTarget(target);
  auto orphan = MenuItem::make("Zoom In", "zoomIn:");
  menu.addItem(signOut);
  menu.addItem(orphan);
  // update() asks each item's target. Sign Out is refused by validation, while Zoom In has no
  // target and nobody along the chain who responds, so both end up disabled.
  menu.update();
  EXPECT_FALSE(signOut->isEnabled());
  EXPECT_FALSE(orphan->isEnabled());
  target->signOutAllowed = true;
  menu.update();
  EXPECT_TRUE(signOut->isEnabled());

  // With autoenabling off, update() must leave flags alone. The target would now allow Sign Out,
  // so a false that survives shows it was not asked.
  menu.setAutoenablesItems(false);
  signOut->setEnabled(false);
  menu.update();
  EXPECT_FALSE(signOut->isEnabled());
}

TEST_F(MenuTest, KeyEquivalentsFindTheirItemInSubmenus) {
  auto target = std::make_shared<Target>();
  auto bar = std::make_shared<Menu>();
  auto appMenu = std::make_shared<Menu>("Vesk");
  auto quit = MenuItem::make("Quit Vesk", "quit", "q");
  quit->setTarget(target);
  appMenu->addItem(quit);
  auto top = MenuItem::make("Vesk");
  top->setSubmenu(appMenu);
  bar->addItem(top);
  // The search starts at the bar, goes down into the submenu, and both performs the item and
  // returns it. The item names no modifiers, and Command alone matches.
  EXPECT_EQ(bar->performKeyEquivalent("q", KeyModifier::command), quit);
  // Modifiers must match exactly. The extra Shift finds nothing, and the single "quit" recorded
  // shows nothing was performed.
  EXPECT_EQ(bar->performKeyEquivalent("q", KeyModifier::command | KeyModifier::shift), nullptr);
  EXPECT_EQ(target->performed, (std::vector<std::string>{"quit"}));
}

TEST_F(MenuTest, ClickingTheStatusItemOpensItsMenu) {
  auto delegate = std::make_shared<Delegate>();
  auto item = StatusBar::system().statusItem(squareStatusItemLength);
  auto menu = std::make_shared<Menu>();
  menu->setDelegate(delegate);
  item->setMenu(menu);
  // A click has to tell the menu's delegate before anything can be chosen, and leaves the menu
  // open.
  item->click();
  EXPECT_EQ(delegate->menuOpened, 1);
  EXPECT_TRUE(menu->isOpen());
  // The bar is reached through a shared accessor, so this count also shows that no item is left
  // over from an earlier test.
  EXPECT_EQ(StatusBar::system().items().size(), 1u);
}

using ApplicationTest = AppKitTest;

TEST_F(ApplicationTest, TellsItsDelegateAndEndsOnlyThroughItsHandler) {
  auto delegate = std::make_shared<Delegate>();
  Application& app = Application::shared();
  app.setDelegate(delegate);
  app.setActivationPolicy(ActivationPolicy::accessory);
  EXPECT_EQ(app.activationPolicy(), ActivationPolicy::accessory);
  app.finishLaunching();
  EXPECT_EQ(delegate->launched, 1);

  auto window = Window::make(makeRect(0, 0, 10, 10), 0x8003);
  // The flag passed to the delegate says whether a window is visible. The window exists but is not
  // shown yet, so the first call gives false and the second, after it is shown, true.
  app.reopen();
  window->makeKeyAndOrderFront();
  app.reopen();
  EXPECT_EQ(delegate->reopened, (std::vector<bool>{false, true}));

  // Outside run() nothing exits.
  app.terminate();
  EXPECT_EQ(delegate->willTerminate, 1);
  int ended = 0;
  // Installed after the first terminate(), so the handler hears only the second one and ended is 1
  // while terminateCount() is 2.
  testing_only::setTerminateHandler(app, [&] { ++ended; });
  // The item has no target and the delegate answers only "about:", so the action is handled by the
  // application itself.
  MenuItem quit("Quit Vesk", "terminate:", "q");
  EXPECT_TRUE(quit.perform());
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(app.terminateCount(), 2);
}

TEST_F(ApplicationTest, SendsWindowCommandsToTheKeyWindow) {
  auto window = Window::make(makeRect(0, 0, 10, 10), 0x8003);
  Application& app = Application::shared();
  // Without a key window there is nobody to take the command, so the answer changes once the
  // window is in front.
  EXPECT_FALSE(app.canSend("performClose:", nullptr));
  window->makeKeyAndOrderFront();
  EXPECT_TRUE(app.canSend("performClose:", nullptr));
  EXPECT_FALSE(app.canSend("performMiniaturize:", nullptr)) << "no miniaturize button";
  // No target is given, so the command goes to the key window.
  EXPECT_TRUE(app.sendAction("performClose:", nullptr, nullptr));
  EXPECT_FALSE(window->isVisible());
}

TEST_F(ApplicationTest, AppearanceSwitchReachesWindowsWithoutTheirOwn) {
  Application& app = Application::shared();
  auto window = Window::make(makeRect(0, 0, 10, 10), 0x8003);
  auto pinned = Window::make(makeRect(0, 0, 10, 10), 0x8003);
  // A window's own appearance wins over the application's, also when the application changes
  // later.
  pinned->setAppearance(Appearance::light());
  app.setEffectiveAppearance(Appearance::dark());
  EXPECT_TRUE(window->effectiveAppearance().isDark());
  EXPECT_FALSE(pinned->effectiveAppearance().isDark());
}

TEST(Appearance, BestMatchAmongLightAndDark) {
  const std::vector<std::string> both = {Appearance::aqua, Appearance::darkAqua};
  EXPECT_EQ(Appearance::named(Appearance::aqua).bestMatch(both), Appearance::aqua);
  // A variant falls back to the plain appearance of the same brightness if it is not among the
  // candidates itself.
  EXPECT_EQ(Appearance::named(Appearance::vibrantDark).bestMatch(both), Appearance::darkAqua);
  EXPECT_EQ(Appearance::named(Appearance::highContrastAqua).bestMatch(both), Appearance::aqua);
  // An unknown name matches nothing instead of defaulting to light, and it does not count as dark.
  EXPECT_EQ(Appearance::named("Custom").bestMatch(both), std::nullopt);
  EXPECT_FALSE(Appearance::named("Custom").isDark());
}

TEST(Alert, ADriverAnswersAndAnUnansweredAlertCancels) {
  AlertDriver driver;
  auto confirm = Alert::make();
  confirm->setMessageText("Sign out of Vesk?");
  confirm->addButton("Sign Out");
  confirm->addButton("Cancel");
  // No answer is waiting, so the alert returns its second button, Cancel, and counts as
  // unanswered.
  EXPECT_EQ(confirm->runModal(), ModalResponse::secondButton);
  // The answer serves one run only: the note below is again counted as unanswered.
  driver.pressButton("Sign Out");
  EXPECT_EQ(confirm->runModal(), ModalResponse::firstButton);

  auto note = Alert::make();
  note->setMessageText("Couldn't change it");
  // An alert given no buttons offers a single OK, which is then also the result when nobody
  // answers.
  EXPECT_EQ(note->buttons(), (std::vector<std::string>{"OK"}));
  EXPECT_EQ(note->runModal(), ModalResponse::firstButton);

  auto move = Alert::make();
  move->addButton("Move to Applications");
  move->addButton("Not Now");
  EXPECT_EQ(move->runModal(), ModalResponse::secondButton);

  auto prompt = Alert::make();
  prompt->addButton("OK");
  prompt->addButton("Cancel");
  prompt->setAccessoryTextField("default", Size{280, 24});
  // The callback receives the alert while it is up, so it can fill in the field before choosing a
  // button, as a user would.
  driver.answerWith([](Alert& alert) {
    alert.setAccessoryText("typed");
    return ModalResponse::firstButton;
  });
  EXPECT_EQ(prompt->runModal(), ModalResponse::firstButton);
  EXPECT_EQ(prompt->accessoryText(), "typed");

  // Five runs: confirm twice, then note, move and prompt. The assertion is fatal because index 4
  // is read below.
  ASSERT_EQ(driver.shown().size(), 5u);
  EXPECT_EQ(driver.shown()[0].messageText, "Sign out of Vesk?");
  // The driver keeps the text as it was when the alert appeared, so it holds "default" although
  // the alert itself now says "typed".
  EXPECT_EQ(driver.shown()[4].accessoryText, "default");
  // The first run of confirm, then note and move.
  EXPECT_EQ(driver.unanswered(), 3);
}

TEST(Alert, ASheetAnswersOnALaterTurn) {
  // Declared first and therefore destroyed last, after the window, the alert and the application
  // scope.
  ScopedManualMainQueue main;
  testing_only::ScopedFreshApplication freshApplication;
  AlertDriver driver;
  auto window = Window::make(makeRect(0, 0, 10, 10), 0x8003);
  auto sheet = Alert::make();
  sheet->setMessageText("The download didn't finish");
  std::optional<long> response;
  // The handler writes to a local by reference, so response has to outlive the drain below.
  sheet->beginSheetModal(window, [&](long r) { response = r; });
  EXPECT_EQ(window->attachedSheet(), sheet);
  EXPECT_FALSE(response);
  // The sheet's answer waits on the main queue. Until this call the sheet stays attached and
  // response is empty.
  main.queue().drain();
  EXPECT_EQ(response, ModalResponse::firstButton);
  EXPECT_TRUE(driver.shown().at(0).sheet);
  EXPECT_EQ(window->attachedSheet(), nullptr);
}

TEST(Workspace, ARecorderTakesTheAddresses) {
  // The recorder is not handed to anyone: while it exists, opens made through the shared workspace
  // reach it.
  RecordingWorkspace recorder;
  EXPECT_TRUE(Workspace::shared().open(*Url::parse("https://zyv.ai")));
  EXPECT_EQ(recorder.opened(), (std::vector<std::string>{"https://zyv.ai"}));
}

TEST(Workspace, TheDefaultApplicationCanBeFixedForAScope) {
  Workspace& workspace = Workspace::shared();
  {
    testing_only::ScopedDefaultApplication browser(std::string("org.example.Browser.desktop"));
    EXPECT_EQ(workspace.applicationToOpen(*Url::parse("https://vesk.example")), "org.example.Browser.desktop");
    {
      // The inner scope hides the outer one, here with "no application". When it ends, the outer
      // value returns, not the system's own.
      testing_only::ScopedDefaultApplication none(std::nullopt);
      EXPECT_EQ(workspace.applicationToOpen(*Url::parse("https://vesk.example")), std::nullopt);
    }
    EXPECT_EQ(workspace.applicationToOpen(*Url::parse("https://vesk.example")), "org.example.Browser.desktop");
  }
  // Both scopes have ended here. An address without a scheme has no default application.
  EXPECT_EQ(workspace.applicationToOpen(*Url::parse("no-scheme-here")), std::nullopt);
}

}  // namespace
}  // namespace vesk::appkit
