/*
 * Drives a WelcomeWindow controller through its calls and checks the SignInModel properties it
 * writes, the view its window hosts and the window's own state. The fixture builds a new
 * controller for each test and keeps a shared pointer to its model, so a test can also write a
 * property directly. Model checks can follow a call at once, while checks of the hosted view come
 * after redraw(), which drains the manual main queue. The checklist tests depend on call order,
 * since each step starts from what the previous one left in the model.
 */
#include <gtest/gtest.h>

#include "base/main_queue.hpp"
#include "interface/kit_window.hpp"
#include "interface/welcome_window.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/workspace.hpp"
#include "platform/ui/hosting_view.hpp"
#include "testing/manual_main_queue.hpp"

namespace vesk {
namespace {

using Phase = SignInModel::Phase;
using StepID = SignInModel::StepID;
using StepState = SignInModel::StepState;
using Steps = std::map<StepID, StepState>;

const std::string kRun = "Run sessions on this Mac";

class WelcomeWindowTest : public ::testing::Test {
 protected:
  WelcomeWindowTest() {
    // Built in the body, not in an initializer, so that every scoped member below, including
    // freshApplication, already exists when the window is made.
    welcome = WelcomeWindow::make();
    model = welcome->model;
  }

  // The content view must be a HostingView, because the cast result is dereferenced directly.
  ui::Host& host() { return std::dynamic_pointer_cast<ui::HostingView>(welcome->window()->contentView())->host(); }
  void redraw() { main.queue().drain(); }

  // The names of the model's properties in the order they are written.
  std::vector<std::string> recordWrites(const std::function<void()>& act) {
    // Subscribes to each listed property, runs act, and collects a name per notification, so the
    // result keeps both order and repeats. Subscribing must not itself call back, or every list
    // would begin with the names of all the followed properties.
    std::vector<std::string> writes;
    std::vector<std::function<void()>> leave;
    auto follow = [&](auto& property, const char* name) {
      auto token = property.subscribe([&writes, name](const auto&) { writes.push_back(name); });
      leave.push_back([&property, token] { property.unsubscribe(token); });
    };
    // A property without a line here goes unrecorded, as editingServer does, so the order test
    // can't notice writes to it.
    follow(model->phase, "phase");
    follow(model->steps, "steps");
    follow(model->stepError, "stepError");
    follow(model->retryable, "retryable");
    follow(model->runSessions, "runSessions");
    follow(model->canRun, "canRun");
    follow(model->sessionsNote, "sessionsNote");
    follow(model->canMove, "canMove");
    follow(model->server, "server");
    follow(model->note, "note");
    follow(model->noteIsError, "noteIsError");
    follow(model->browser, "browser");
    follow(model->sheetOpen, "sheetOpen");
    act();
    // The callbacks hold a reference to the local writes, so they must be removed before this
    // function returns.
    for (auto& unsubscribe : leave) unsubscribe();
    return writes;
  }

  // Members are built in this order and destroyed in reverse, so welcome and model are released
  // while the manual queue still exists. With no default application set, the browser's name comes
  // out as "your browser".
  appkit::testing_only::ScopedDefaultApplication noBrowser{std::nullopt};
  ScopedManualMainQueue main;
  std::shared_ptr<WelcomeWindow> welcome;
  std::shared_ptr<SignInModel> model;
  appkit::testing_only::ScopedFreshApplication freshApplication;
};

TEST_F(WelcomeWindowTest, MakesAHiddenKitWindowOverItsOwnModelAndIsItsDelegate) {
  const auto& window = welcome->window();
  ASSERT_TRUE(window);
  // Compares the whole mask, so an extra style fails as surely as a missing one.
  EXPECT_EQ(window->styleMask(),
            appkit::StyleMask::titled | appkit::StyleMask::closable | appkit::StyleMask::fullSizeContentView)
      << "not resizable, not miniaturizable";
  EXPECT_EQ(window->title(), "Vesk");
  EXPECT_EQ(window->titleVisibility(), appkit::TitleVisibility::hidden);
  EXPECT_TRUE(window->titlebarAppearsTransparent());
  EXPECT_TRUE(window->isMovableByWindowBackground());
  EXPECT_FALSE(window->isReleasedWhenClosed());
  EXPECT_EQ(window->backgroundColor(), kitWindowBackground());
  EXPECT_EQ(window->contentRect().size, (appkit::Size{440, 600}));
  EXPECT_DOUBLE_EQ(window->frame().midX(), appkit::Screen::main().visibleFrame().midX());
  EXPECT_DOUBLE_EQ(window->frame().midY(), appkit::Screen::main().visibleFrame().midY());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->delegate(), std::static_pointer_cast<appkit::WindowDelegate>(welcome));

  EXPECT_TRUE(host().component("SignInView"));
  EXPECT_TRUE(host().button("Sign in"));
  // Writes to the model directly, without the controller, so the new text can only appear if the
  // hosted view reads this same model.
  model->phase = Phase::Done{};
  redraw();
  EXPECT_TRUE(host().text("Opening Vesk\u2026")) << "the view follows the controller's model";

  auto other = WelcomeWindow::make();
  EXPECT_NE(other->model, model) << "a new controller starts from a fresh model";
  EXPECT_EQ(other->model->phase.get(), Phase(Phase::Idle{}));
}

TEST_F(WelcomeWindowTest, EachMethodWritesItsFieldsInOrder) {
  struct Case {
    const char* name;
    std::function<void(WelcomeWindow&)> call;
    std::vector<std::string> writes;
  };
  // The cases share one controller and run in order, so each starts from the model the last one
  // left: stepFailed finds running steps because settingUp and step came before it. In signingIn
  // and settingUp the phase is written last, so a listener on it already sees the cleared note or
  // the fresh checklist.
  const Case cases[] = {
      {"show",
       [](WelcomeWindow& w) { w.show("https://a.example", std::nullopt, true, false); },
       {"server", "canRun", "runSessions", "sessionsNote", "canMove", "browser"}},
      {"idle", [](WelcomeWindow& w) { w.idle(std::string("x")); }, {"phase", "note", "noteIsError"}},
      {"signingIn", [](WelcomeWindow& w) { w.signingIn(); }, {"note", "sheetOpen", "phase"}},
      {"sheetOpened", [](WelcomeWindow& w) { w.sheetOpened(); }, {"browser", "sheetOpen"}},
      {"settingUp", [](WelcomeWindow& w) { w.settingUp(); }, {"steps", "stepError", "retryable", "phase"}},
      {"step", [](WelcomeWindow& w) { w.step(StepID::installing, StepState::running); }, {"steps"}},
      {"stepFailed", [](WelcomeWindow& w) { w.stepFailed("no"); }, {"retryable", "steps", "stepError"}},
      {"done", [](WelcomeWindow& w) { w.done(std::string("mini")); }, {"phase"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(recordWrites([&] { c.call(*welcome); }), c.writes) << c.name;
  }
  EXPECT_FALSE(welcome->window()->isVisible()) << "no method shows the window";
}

TEST_F(WelcomeWindowTest, ShowFillsTheWindowAndDropsTheEarlierSwitchChoice) {
  // A value the browser lookup can't give here, so finding "your browser" afterwards proves that
  // show() overwrote it.
  model->browser = "stale";
  welcome->show("https://eu.vesk.example", std::string("Move Vesk to Applications first, to run sessions on this Mac."),
                false, true);
  EXPECT_EQ(model->server.get(), "https://eu.vesk.example");
  EXPECT_EQ(model->browser.get(), "your browser") << "asked again";
  redraw();
  // Sessions can't run in this call, so the switch is both off and disabled. The server button
  // below shows the host without its scheme.
  ui::NodeRef runSwitch = host().toggle(kRun);
  EXPECT_FALSE(runSwitch.isOn());
  EXPECT_FALSE(runSwitch.isEnabled());
  EXPECT_TRUE(host().button("Server: eu.vesk.example"));
  EXPECT_TRUE(host().component("MoveCard"));
  EXPECT_TRUE(host().text("Move Vesk to Applications first, to run sessions on this Mac."));

  welcome->show("https://eu.vesk.example", std::nullopt, true, false);
  redraw();
  EXPECT_TRUE(host().toggle(kRun).isOn());
  host().toggle(kRun).flip();
  EXPECT_FALSE(model->runSessions);
  // Same arguments as the call before the flip, so runSessions has to be written on every call and
  // not only when an argument changes.
  welcome->show("https://eu.vesk.example", std::nullopt, true, false);
  EXPECT_TRUE(model->runSessions) << "each call drops the person's choice";
  EXPECT_FALSE(model->canMove);
}

TEST_F(WelcomeWindowTest, IdleSetsOrClearsTheNoteAsAnErrorUnlessToldOtherwise) {
  welcome->signingIn();
  welcome->idle(std::string("Signing out\u2026"), false);
  EXPECT_EQ(model->phase.get(), Phase(Phase::Idle{}));
  EXPECT_EQ(model->note.get(), "Signing out\u2026");
  EXPECT_FALSE(model->noteIsError);
  welcome->idle(std::string("the sign-in ended"));
  EXPECT_TRUE(model->noteIsError) << "an error when not said";
  welcome->idle(std::nullopt);
  EXPECT_EQ(model->note.get(), std::nullopt);
}

TEST_F(WelcomeWindowTest, SigningInClearsTheNoteAndTheSheetOpeningRefreshesTheBrowser) {
  welcome->idle(std::string("the sign-in ended"));
  // Set by hand so that signingIn() has an open sheet to clear.
  model->sheetOpen = true;
  welcome->signingIn();
  EXPECT_EQ(model->note.get(), std::nullopt);
  EXPECT_FALSE(model->sheetOpen);
  EXPECT_EQ(model->phase.get(), Phase(Phase::SigningIn{}));
  redraw();
  // Within the one SigningIn phase the text depends on sheetOpen: this line while it is false,
  // "Continue in your browser" once sheetOpened() has set it.
  EXPECT_TRUE(host().text("Opening the sign-in page\u2026"));

  model->browser = "stale";
  welcome->sheetOpened();
  EXPECT_TRUE(model->sheetOpen);
  EXPECT_EQ(model->browser.get(), "your browser");
  redraw();
  EXPECT_TRUE(host().text("Continue in your browser"));
  EXPECT_TRUE(host().pressEscape());
}

TEST_F(WelcomeWindowTest, TheChecklistAcrossASetUp) {
  welcome->settingUp();
  EXPECT_EQ(model->steps.get(), (Steps{{StepID::signedIn, StepState::done}, {StepID::pairing, StepState::running}}));
  EXPECT_EQ(model->phase.get(), Phase(Phase::SettingUp{}));
  EXPECT_TRUE(model->retryable);

  // A failure right after the start fails the pairing and leaves the sign-in done.
  welcome->stepFailed("couldn't reach the server", true);
  EXPECT_EQ(model->steps.get(), (Steps{{StepID::signedIn, StepState::done}, {StepID::pairing, StepState::failed}}));
  EXPECT_EQ(model->stepError.get(), "couldn't reach the server");
  redraw();
  EXPECT_TRUE(host().button("Try again"));

  // Again: the checklist starts over with no error.
  welcome->settingUp();
  EXPECT_EQ(model->steps.get(), (Steps{{StepID::signedIn, StepState::done}, {StepID::pairing, StepState::running}}));
  EXPECT_EQ(model->stepError.get(), std::nullopt);
  redraw();
  EXPECT_TRUE(host().buttons().empty());

  // step() overwrites an entry that exists and adds one that doesn't: pairing goes from running to
  // done, and installing enters the map as running.
  welcome->step(StepID::pairing, StepState::done);
  welcome->step(StepID::installing, StepState::running);
  EXPECT_EQ(model->steps.get(), (Steps{{StepID::signedIn, StepState::done},
                                       {StepID::pairing, StepState::done},
                                       {StepID::installing, StepState::running}}));

  // Only the first running step fails.
  welcome->step(StepID::starting, StepState::running);
  // Two steps are running here, installing and starting. The earlier one is marked failed and the
  // later one stays running.
  welcome->stepFailed("403", false);
  EXPECT_EQ(model->steps.get(), (Steps{{StepID::signedIn, StepState::done},
                                       {StepID::pairing, StepState::done},
                                       {StepID::installing, StepState::failed},
                                       {StepID::starting, StepState::running}}));
  EXPECT_FALSE(model->retryable);

  // With nothing running, no step changes, but the retry and the error are set.
  welcome->step(StepID::starting, StepState::done);
  // Now installing is failed and the other three are done, which leaves stepFailed() no running
  // entry to change.
  Steps before = model->steps.get();
  welcome->stepFailed("again", true);
  EXPECT_EQ(model->steps.get(), before);
  EXPECT_TRUE(model->retryable);
  EXPECT_EQ(model->stepError.get(), "again");

  // The finished card changes only the phase.
  welcome->done(std::string("mini"));
  EXPECT_EQ(model->phase.get(), Phase(Phase::Done{"mini"}));
  EXPECT_EQ(model->steps.get(), before);
  EXPECT_EQ(model->stepError.get(), "again");
}

TEST_F(WelcomeWindowTest, ClosingCallsOnCloseOnceAndShowingAgainKeepsTheModel) {
  int closes = 0;
  welcome->onClose = [&] { ++closes; };
  welcome->show(DEFAULT_SERVER, std::nullopt, true, false);
  welcome->showWindow();
  EXPECT_TRUE(welcome->window()->isVisible());
  EXPECT_TRUE(welcome->window()->isKeyWindow());
  // Gives the model a phase other than its first one, so the check after reopening can tell a kept
  // model from a reset one.
  welcome->signingIn();

  welcome->window()->performClose();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(welcome->window()->isVisible());

  welcome->showWindow();
  EXPECT_TRUE(welcome->window()->isVisible());
  EXPECT_EQ(model->phase.get(), Phase(Phase::SigningIn{}));
  redraw();
  EXPECT_TRUE(host().button("Cancel"));

  // Once the controller is no longer the delegate, closing reports nothing.
  welcome->window()->setDelegate({});
  // The window was shown again above, so this is a real second close; the count stays at 1 because
  // the close is reported through the delegate.
  welcome->window()->close();
  EXPECT_EQ(closes, 1);
}

TEST_F(WelcomeWindowTest, ShowingTheWindowLeavesNoControlFocused) {
  // Editing the server puts a text field in the view, which gives the test something to focus.
  model->editingServer = true;
  redraw();
  ui::NodeRef field = host().textField("https://\u2026");
  ASSERT_TRUE(field);
  field.focus();
  // Without this check the empty focus after showWindow() would prove nothing.
  EXPECT_TRUE(host().focusedId());
  welcome->showWindow();
  EXPECT_EQ(host().focusedId(), std::nullopt);
  EXPECT_TRUE(welcome->window()->isKeyWindow());
}

}  // namespace
}  // namespace vesk
