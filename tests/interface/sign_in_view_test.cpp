/*
 * Draws the sign-in view in a test host and checks what it shows and which callbacks it makes for
 * each phase of the model. A test writes to the shared SignInModel, calls redraw to let the queued
 * update run, and then looks nodes up in the host to inspect, press, flip or type into them. What
 * the view calls lands in Calls, which also gives the answer to a typed server address. The
 * fixture ties queue, model, recorder and host together, so the tests differ just in the state
 * they set. That a card or text is gone is checked as carefully as that it shows.
 */
#include "interface/sign_in_view.hpp"

#include <gtest/gtest.h>

#include "base/main_queue.hpp"
#include "interface/kit.hpp"
#include "interface/pill_button_style.hpp"
#include "platform/appkit/workspace.hpp"
#include "platform/ui/host.hpp"
#include "platform/ui/localized.hpp"
#include "testing/manual_main_queue.hpp"
#include "view_probe.hpp"

namespace vesk {
namespace {

using Phase = SignInModel::Phase;
using StepID = SignInModel::StepID;
using StepState = SignInModel::StepState;
using Kind = PillButtonStyle::Kind;
using Size = PillButtonStyle::Size;

// Finds both the row and its switch, so the two must share this title.
const std::string kRun = "Run sessions on this Mac";
const std::string kRunDetail = "It becomes one of your servers as you sign in: start sessions on it right away.";
// The address field is looked up by its placeholder, which stays the same whatever is typed.
// Finding no such field means the editor is closed.
const std::string kPlaceholder = "https://\u2026";

// Every callback wired to a recorder, as the shell would wire them.
struct Calls {
  // Calls in the order they came, with signIn's argument spelled out. Addresses go to servers
  // instead, so an empty seen doesn't mean that onServer wasn't called.
  std::vector<std::string> seen;
  std::vector<std::string> servers;
  // The answer onServer gives: a message refuses the address, nullopt accepts it. It is read at
  // the time of the call, so a test can change it after wiring.
  std::optional<std::string> refusal;

  // The callbacks keep a pointer to this recorder, so it must neither move nor be destroyed while
  // the model can still call them.
  void wire(SignInModel& model) {
    model.onSignIn = [this](bool runSessions) { seen.push_back(runSessions ? "signIn(true)" : "signIn(false)"); };
    model.onCancel = [this] { seen.push_back("cancel"); };
    model.onMove = [this] { seen.push_back("move"); };
    model.onServer = [this](const std::string& typed) {
      servers.push_back(typed);
      return refusal;
    };
    model.onRetry = [this] { seen.push_back("retry"); };
    model.onContinue = [this] { seen.push_back("continue"); };
  }
};

class SignInViewTest : public ::testing::Test {
 protected:
  // Members with their own initialisers are ready before this body runs, so the default
  // application and the main queue are already replaced when the model and the host are built.
  SignInViewTest() {
    model = std::make_shared<SignInModel>();
    calls.wire(*model);
    host = std::make_unique<ui::Host>(SignInView(model));
  }

  // The model's writes reach the tree on the next turn of the main queue.
  void redraw() { main.queue().drain(); }

  // Points at the view inside the host's tree, not at a copy, so the tests ask for it again after
  // a redraw. Null if the text isn't shown.
  const ui::View* textView(const std::string& shown) const {
    ui::NodeRef text = host->text(shown);
    return text ? &text.node().view : nullptr;
  }
  // Gives nullopt both for a text that isn't shown and for one without a colour of its own. A test
  // that expects nullopt has to make sure by other means that the text is there.
  std::optional<ui::Color> colorOf(const std::string& shown) const {
    const ui::View* view = textView(shown);
    if (!view || !view->modifier<ui::mod::ForegroundColor>()) return std::nullopt;
    return view->modifier<ui::mod::ForegroundColor>()->color;
  }
  bool shows(const std::string& component) const { return static_cast<bool>(host->component(component)); }

  // Members are built in this order and destroyed in reverse: the host goes first, while the model
  // and the queue it depends on still exist, and the pinned default application goes last.
  appkit::testing_only::ScopedDefaultApplication noBrowser{std::nullopt};
  ScopedManualMainQueue main;
  std::shared_ptr<SignInModel> model;
  Calls calls;
  std::unique_ptr<ui::Host> host;
};

TEST_F(SignInViewTest, ScreenIsTheHeaderAndOneBodyCentredIn440Points) {
  // The component's own node wraps what it draws, so the stack is its first child.
  const ui::HostNode& screen = host->component("SignInView").node().children.at(0);
  const auto* stack = screen.as<ui::node::Stack>();
  ASSERT_TRUE(stack);
  EXPECT_EQ(stack->kind, ui::node::Stack::Kind::vertical);
  EXPECT_EQ(stack->spacing, 24);
  EXPECT_EQ(stack->children.front().as<ui::node::Spacer>()->minLength, 24);
  EXPECT_EQ(stack->children.back().as<ui::node::Spacer>()->minLength, 24);
  EXPECT_EQ(screen.view.modifier<ui::mod::Padding>()->insets, (ui::EdgeInsets{0, 36, 24, 36}));
  EXPECT_EQ(screen.view.modifier<ui::mod::Frame>()->width, 440);
  const auto* animation = screen.view.modifier<ui::mod::Animation>();
  EXPECT_EQ(animation->curve, ui::AnimationCurve::easeOut);
  EXPECT_DOUBLE_EQ(animation->duration, 0.18);
  // Copied as a string, because the redraw below can replace the node that the animation pointer
  // leads into.
  std::string idleKey = animation->key;

  EXPECT_EQ(host->component("BrandMark").node().view.modifier<ui::mod::Frame>()->width, 80);
  EXPECT_EQ(textView("Vesk")->modifier<ui::mod::Font>()->font, ui::Font::system(28, ui::Weight::bold));
  EXPECT_EQ(colorOf("Your voice agent, on this Mac."), Kit::mutedForeground());

  model->phase = Phase::Done{"mini"};
  redraw();
  const ui::HostNode& after = host->component("SignInView").node().children.at(0);
  // Just the difference matters here, not what the key looks like: a key that stayed the same from
  // Idle to Done would leave the change of cards without its animation.
  EXPECT_NE(after.view.modifier<ui::mod::Animation>()->key, idleKey) << "a phase change is animated";
}

TEST_F(SignInViewTest, EachPhaseShowsItsOwnCardAndTheMoveCardOnlyWhenIdle) {
  struct Case {
    Phase phase;
    const char* card;
  };
  const Case cases[] = {
      {Phase::Idle{}, "SignInCard"},
      {Phase::SigningIn{}, "SigningInCard"},
      {Phase::SettingUp{}, "SetUpCard"},
      {Phase::Done{}, "DoneCard"},
  };
  const char* cards[] = {"SignInCard", "SigningInCard", "SetUpCard", "DoneCard"};
  // All four phases run with and without canMove on one model, so each round also checks that the
  // card of the round before has gone.
  for (bool canMove : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.phase << (canMove ? " canMove" : ""));
      model->canMove = canMove;
      model->phase = c.phase;
      redraw();
      // Checks presence and absence at once: the phase's own card must show and the other three
      // must not. The std::string makes this a comparison of text, since two const char pointers
      // would compare addresses.
      for (const char* card : cards) EXPECT_EQ(shows(card), std::string(card) == c.card) << card;
      // The move card needs both conditions, so it shows in one of the eight rounds: canMove true
      // and Idle.
      EXPECT_EQ(shows("MoveCard"), canMove && c.phase == Phase(Phase::Idle{}));
      EXPECT_TRUE(host->text("Vesk")) << "the header always shows";
    }
  }
}

TEST_F(SignInViewTest, MoveCardOffersTheMoveAndCallsOnMove) {
  model->canMove = true;
  redraw();
  ui::NodeRef card = host->component("MoveCard");
  EXPECT_TRUE(card.findText("Move Vesk to Applications"));
  EXPECT_TRUE(card.findText("From there it keeps itself up to date and runs sessions."));
  // The symbol has no text to search for, so it is found by its kind of node and its name.
  EXPECT_TRUE(card.find([](const ui::HostNode& n) {
    auto* image = n.as<ui::node::Image>();
    return image && image->systemName == "arrow.down.app";
  }));
  ui::NodeRef move = card.findButton("Move");
  EXPECT_EQ(test::pillStyle(move)->kind, Kind::outline);
  EXPECT_EQ(test::pillStyle(move)->size, Size::small);
  move.press();
  EXPECT_EQ(calls.seen, std::vector<std::string>{"move"});
}

TEST_F(SignInViewTest, FreshSignInCard) {
  ui::NodeRef signIn = host->button("Sign in");
  ASSERT_TRUE(signIn);
  EXPECT_EQ(test::pillStyle(signIn)->kind, Kind::primary);
  EXPECT_EQ(test::pillStyle(signIn)->size, Size::large);
  EXPECT_TRUE(test::pillStyle(signIn)->wide);
  EXPECT_TRUE(signIn.isEnabled());

  test::RowProbe run = test::row(*host, kRun);
  ASSERT_TRUE(run);
  EXPECT_EQ(run.detail(), kRunDetail);
  // This row has a detail and a switch but no status dot.
  EXPECT_EQ(run.dot(), std::nullopt);
  EXPECT_EQ(test::groupTitles(*host), std::vector<std::string>{}) << "a group without a caption";
  ui::NodeRef runSwitch = host->toggle(kRun);
  ASSERT_TRUE(runSwitch);
  EXPECT_TRUE(runSwitch.isOn());
  EXPECT_TRUE(runSwitch.isEnabled());

  // The line shows the address without its scheme, and the editor with the address field starts
  // closed.
  EXPECT_TRUE(host->button("Server: vesk.example"));
  EXPECT_FALSE(host->textField(kPlaceholder));
  EXPECT_FALSE(host->text("Opening the sign-in page\u2026"));

  // Return doesn't just report that something took the key, it presses the button. That is the
  // "signIn(true)" recorded first below, made while the switch was still on.
  EXPECT_TRUE(host->pressReturn()) << "Sign in is the default button";
  runSwitch.flip();
  EXPECT_FALSE(model->runSessions) << "the switch writes the model";
  // The flip has changed the model but not yet the tree, so the switch shows its new position, and
  // the next press passes false, after this turn of the queue.
  redraw();
  EXPECT_FALSE(host->toggle(kRun).isOn());
  host->button("Sign in").press();
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"signIn(true)", "signIn(false)"}));
}

TEST_F(SignInViewTest, SignInMakesThisMacAServerOnlyWhenItMayAndTheSwitchIsOn) {
  struct Case {
    bool canRun;
    bool runSessions;
    const char* call;
  };
  // The callback gets true when both values are true. With canRun false and runSessions true it
  // gets false, although the stored choice is still on.
  const Case cases[] = {
      {true, true, "signIn(true)"},
      {true, false, "signIn(false)"},
      {false, true, "signIn(false)"},
      {false, false, "signIn(false)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "canRun " << c.canRun << ", runSessions " << c.runSessions);
    model->canRun = c.canRun;
    model->runSessions = c.runSessions;
    redraw();
    // The recorder is shared by all rows, so it is emptied to leave exactly the one call of this
    // row.
    calls.seen.clear();
    host->button("Sign in").press();
    EXPECT_EQ(calls.seen, std::vector<std::string>{c.call});

    ui::NodeRef runSwitch = host->toggle(kRun);
    // The switch shows the stored choice even when it is disabled. For {false, true} it stays on
    // and greyed, while signing in passes false.
    EXPECT_EQ(runSwitch.isOn(), c.runSessions);
    EXPECT_EQ(runSwitch.isEnabled(), c.canRun);
    runSwitch.flip();
    // For {true, true} the flip leaves false in the model. For {false, true} it must leave true,
    // so the user's choice is still there if canRun comes back.
    EXPECT_EQ(model->runSessions.get(), c.canRun ? !c.runSessions : c.runSessions)
        << "a disabled switch cannot be changed";
  }
}

TEST_F(SignInViewTest, SessionsNoteReplacesTheRowsDetailVerbatim) {
  // "%@" is the placeholder used in localized texts. Having it in the data shows that the note
  // isn't taken for a format, which would lose or replace those characters.
  model->sessionsNote = std::string("This Mac is a server already (studio %@), joined with a command.");
  redraw();
  EXPECT_EQ(test::row(*host, kRun).detail(), "This Mac is a server already (studio %@), joined with a command.");
}

TEST_F(SignInViewTest, NoteShowsAboveSignInInItsColourAndWraps) {
  EXPECT_TRUE(host->button("Sign in"));
  struct Case {
    bool isError;
    ui::Color color;
  };
  for (const Case& c : {Case{true, Kit::alert()}, Case{false, Kit::mutedForeground()}}) {
    model->note = std::string("Signing out\u2026 100%@ done");
    model->noteIsError = c.isError;
    redraw();
    // Looked up inside the loop because each round redraws the note, here with the same text but
    // another colour.
    const ui::View* note = textView("Signing out\u2026 100%@ done");
    ASSERT_TRUE(note);
    EXPECT_EQ(colorOf("Signing out\u2026 100%@ done"), c.color);
    EXPECT_EQ(note->modifier<ui::mod::Font>()->font, Kit::font(Kit::Step::footnote));
    EXPECT_EQ(note->modifier<ui::mod::MultilineAlignment>()->alignment, ui::TextAlignment::center);
    // Not fixed in width but fixed in height: the text takes the width it is offered, wraps there
    // and claims as many lines as it needs.
    EXPECT_FALSE(note->modifier<ui::mod::FixedSize>()->horizontal);
    EXPECT_TRUE(note->modifier<ui::mod::FixedSize>()->vertical) << "it never truncates";
    EXPECT_FALSE(note->modifier<ui::mod::LineLimit>());
  }
  // Above the sign-in button, inside the card.
  std::vector<std::string> texts = host->component("SignInCard").texts();
  // The texts come in the order of the tree, so index 0 for the note and 1 for the button shows
  // that nothing else stands between them.
  EXPECT_EQ(texts.at(0), "Signing out\u2026 100%@ done");
  EXPECT_EQ(texts.at(1), "Sign in");
}

TEST_F(SignInViewTest, WhileWorkingSignInIsDisabledButTheSwitchAndServerLineStayUsable) {
  model->working = true;
  redraw();
  // Signing in is closed off on all its routes: the button is disabled, Return finds no default
  // button to press, and a press on the disabled button records nothing.
  EXPECT_FALSE(host->button("Sign in").isEnabled());
  EXPECT_FALSE(host->pressReturn()) << "Return does not sign in";
  host->button("Sign in").press();
  EXPECT_TRUE(calls.seen.empty());

  EXPECT_TRUE(host->toggle(kRun).isEnabled());
  host->toggle(kRun).flip();
  EXPECT_FALSE(model->runSessions);
  // The server editor is opened while work is still under way, to show that working doesn't
  // disable the field or its Use button either.
  ui::NodeRef line = host->button("Server: vesk.example");
  EXPECT_TRUE(line.isEnabled());
  line.press();
  redraw();
  EXPECT_TRUE(host->textField(kPlaceholder).isEnabled());
  EXPECT_TRUE(host->button("Use").isEnabled());
}

TEST_F(SignInViewTest, ServerLineOpensOnTheFullAddressAndDropsWhatWasTypedOnClosing) {
  model->server = "http://[::1]:8787";
  redraw();
  ui::NodeRef line = host->button("Server: [::1]:8787");
  ASSERT_TRUE(line);
  EXPECT_EQ(test::pillStyle(line), nullptr) << "no pill";
  EXPECT_TRUE(dynamic_cast<const ui::BorderlessButtonStyle*>(line.node().environment.buttonStyle.get()));
  // Finds the button again on each call, so it reads the tree as it is after the latest redraw.
  // The name stays empty if the button holds no image.
  auto chevron = [&] {
    std::string name;
    host->button("Server: [::1]:8787").node().walk([&](const ui::HostNode& n) {
      if (auto* image = n.as<ui::node::Image>()) name = image->systemName;
    });
    return name;
  };
  EXPECT_EQ(chevron(), "chevron.down");
  // The button was found above, so nullopt can't mean a missing text here. It means that the text
  // itself carries no colour.
  EXPECT_EQ(colorOf("Server: [::1]:8787"), std::nullopt) << "styled as a whole label, not as the text alone";

  line.press();
  redraw();
  ui::NodeRef field = host->textField(kPlaceholder);
  ASSERT_TRUE(field);
  // Opening fills the draft from the model's server, so the user edits the full address and not
  // the shortened one on the line.
  EXPECT_EQ(field.fieldText(), "http://[::1]:8787") << "scheme included";
  EXPECT_EQ(chevron(), "chevron.up");
  EXPECT_EQ(field.node().view.modifier<ui::mod::TextFieldStyling>()->style, ui::TextFieldStyle::plain);
  EXPECT_EQ(field.node().view.modifier<ui::mod::Frame>()->height, 36);
  EXPECT_EQ(test::pillStyle(host->button("Use"))->kind, Kind::secondary);
  EXPECT_EQ(test::pillStyle(host->button("Use"))->size, Size::regular);

  // Typing changes the draft alone. Closing with the line, without Use or Return, must put the
  // draft back to the server's address.
  field.setText("https://typed.example");
  redraw();
  host->button("Server: [::1]:8787").press();
  redraw();
  EXPECT_FALSE(host->textField(kPlaceholder));
  EXPECT_EQ(chevron(), "chevron.down");
  EXPECT_EQ(model->serverDraft.get(), "http://[::1]:8787") << "closing drops what was typed";

  host->button("Server: [::1]:8787").press();
  redraw();
  EXPECT_EQ(host->textField(kPlaceholder).fieldText(), "http://[::1]:8787");
  EXPECT_TRUE(calls.servers.empty()) << "opening and closing never hand the address over";
}

TEST_F(SignInViewTest, SubmittingAndUseHandTheDraftOverAndShowARefusal) {
  enum class How { use, submit, returnKey };
  for (How how : {How::use, How::submit, How::returnKey}) {
    // A scoped enum has no stream output, so the trace shows a number: 0 for use, 1 for submit, 2
    // for returnKey.
    SCOPED_TRACE(static_cast<int>(how));
    // The three rounds share one model, and the one before leaves its error behind. Each round
    // starts with a closed editor, no error and an empty recorder.
    model->editingServer = false;
    model->serverError = std::nullopt;
    calls.servers.clear();
    calls.seen.clear();
    redraw();
    host->button("Server: vesk.example").press();
    redraw();
    host->textField(kPlaceholder).setText("not a server");
    redraw();
    // Hands the draft over in the way this round tests. It is called twice, so it looks the field
    // or button up each time instead of holding on to a node from before a redraw.
    auto hand = [&] {
      if (how == How::use) return host->button("Use").press();
      if (how == How::submit) return host->textField(kPlaceholder).submit();
      // With the focus in the field, Return belongs to the field. Without it, the key would go to
      // Sign in, the default button, and seen would not stay empty.
      host->textField(kPlaceholder).focus();
      EXPECT_TRUE(host->pressReturn());
    };

    calls.refusal = "That isn't a server address (https://\u2026 , or this Mac's own).";
    hand();
    redraw();
    // One entry shows that the draft was handed over once, as typed, and that the view left
    // judging the address to the callback.
    EXPECT_EQ(calls.servers, std::vector<std::string>{"not a server"});
    EXPECT_TRUE(calls.seen.empty()) << "Return in the field does not sign in";
    EXPECT_TRUE(model->editingServer) << "the editor stays open";
    EXPECT_EQ(host->textField(kPlaceholder).fieldText(), "not a server");
    EXPECT_EQ(colorOf("That isn't a server address (https://\u2026 , or this Mac's own)."), Kit::alert());

    // The same draft is handed over again and now accepted, so the answer of onServer alone
    // decides whether the editor closes.
    calls.refusal = std::nullopt;
    hand();
    redraw();
    EXPECT_FALSE(model->editingServer) << "an accepted address closes the editor";
    EXPECT_FALSE(host->textField(kPlaceholder));
    // The recorder accepts the address but doesn't store it, so the server stays as it was.
    // Whoever implements onServer has to write model.server.
    EXPECT_EQ(model->server.get(), DEFAULT_SERVER) << "the view never writes the server itself";
    EXPECT_TRUE(model->serverError.get()) << "left as it was, hidden while closed";
    EXPECT_FALSE(host->text("That isn't a server address (https://\u2026 , or this Mac's own)."));
    // The returnKey round puts the focus in the field, so it is cleared before anything else uses
    // the host.
    host->clearFocus();
  }

  // The next opening starts without the old error; a new server shows once its owner sets it.
  model->server = "https://eu.vesk.example";
  redraw();
  host->button("Server: eu.vesk.example").press();
  redraw();
  // The error was still in the model while the editor was closed. Opening clears it, so an old
  // refusal doesn't appear next to an address nobody has tried yet.
  EXPECT_EQ(model->serverError.get(), std::nullopt);
  EXPECT_FALSE(host->text("That isn't a server address (https://\u2026 , or this Mac's own)."));
}

TEST_F(SignInViewTest, AnOpenEditorShowsAgainAsItWasWhenTheModelReturnsToIdle) {
  host->button("Server: vesk.example").press();
  redraw();
  // The draft, the open editor and the error live in the model and not in the card, so they
  // outlast the card being removed for SigningIn and drawn anew for Idle.
  host->textField(kPlaceholder).setText("half-typed");
  model->serverError = std::string("refused");
  model->note = std::string("a note");
  model->phase = Phase::SigningIn{};
  redraw();
  EXPECT_FALSE(host->textField(kPlaceholder));
  EXPECT_FALSE(host->text("a note"));
  EXPECT_FALSE(host->text("refused"));
  model->phase = Phase::Idle{};
  redraw();
  EXPECT_EQ(host->textField(kPlaceholder).fieldText(), "half-typed");
  EXPECT_TRUE(host->text("refused"));
  EXPECT_TRUE(host->text("a note"));
}

TEST_F(SignInViewTest, SigningInCardNamesTheBrowserOnlyOnceThePageIsOpen) {
  model->phase = Phase::SigningIn{};
  model->browser = "Google Chrome";
  redraw();
  ui::NodeRef card = host->component("SigningInCard");
  // Comparing the whole list of texts shows that the browser's name is absent, although the model
  // already holds it, until sheetOpen is true.
  EXPECT_EQ(card.texts(), (std::vector<std::string>{"Opening the sign-in page\u2026", "Cancel"}));
  ui::NodeRef spinner = card.find([](const ui::HostNode& n) { return n.as<ui::node::Progress>() != nullptr; });
  ASSERT_TRUE(spinner);
  EXPECT_EQ(spinner.node().environment.controlSize, ui::ControlSize::regular);

  model->sheetOpen = true;
  redraw();
  const std::string explanation = "Vesk's sign-in page is open there. Signed in already, it comes straight back here.";
  EXPECT_EQ(host->component("SigningInCard").texts(),
            (std::vector<std::string>{"Continue in Google Chrome", explanation, "Cancel"}));
  EXPECT_EQ(textView("Continue in Google Chrome")->modifier<ui::mod::Font>()->font, Kit::font(Kit::Step::headline));
  EXPECT_EQ(colorOf(explanation), Kit::mutedForeground());
  EXPECT_EQ(textView(explanation)->modifier<ui::mod::MultilineAlignment>()->alignment, ui::TextAlignment::center);

  // A name that looks like a format must be inserted once and left alone. A second pass over the
  // finished text would trip over its "%@" or its "%".
  model->browser = "%@ 100%";
  redraw();
  EXPECT_TRUE(host->text("Continue in %@ 100%")) << "the browser's name goes in as it is";
}

TEST_F(SignInViewTest, EscapeCancelsOnlyWhileSigningIn) {
  // False means that nothing took the key: the idle card has no cancel button.
  EXPECT_FALSE(host->pressEscape());
  model->phase = Phase::SigningIn{};
  redraw();
  ui::NodeRef cancel = host->button("Cancel");
  EXPECT_EQ(test::pillStyle(cancel)->kind, Kind::secondary);
  EXPECT_EQ(test::pillStyle(cancel)->size, Size::regular);
  EXPECT_FALSE(host->button("Sign in"));
  // With Sign in gone, this card has no default button, so Return can't cancel by accident or
  // start a second sign-in.
  EXPECT_FALSE(host->pressReturn());
  EXPECT_TRUE(host->pressEscape());
  cancel.press();
  // Two entries: one from Escape, which presses the button, and one from pressing it directly.
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"cancel", "cancel"}));
}

// The checklist's rows as they show: the icon and the title's colour.
struct StepRow {
  std::string title;
  std::string icon;  // "circle", "spinner", or the symbol's name
  // Stays empty for the spinner, for which no colour is read.
  std::optional<ui::Color> iconColor;
  std::optional<ui::Color> titleColor;
};

// Reads the rows in tree order, taking the first child of each as the icon and the second as the
// title. It also checks the size and drawing of the icons on the way, so a failure in here counts
// against the test that called it.
std::vector<StepRow> stepRows(const ui::Host& host) {
  std::vector<StepRow> rows;
  for (const ui::NodeRef& row : host.findAll([](const ui::HostNode& n) { return n.component() == "SetUpStep"; })) {
    const ui::HostNode& icon = row.node().children.at(0);
    const ui::HostNode& title = row.node().children.at(1);
    StepRow probe;
    probe.title = title.as<ui::node::Text>()->string;
    probe.titleColor = title.view.modifier<ui::mod::ForegroundColor>()->color;
    // All kinds of icon get the same frame, so a title keeps its place when its step goes from
    // waiting to running to done.
    EXPECT_EQ(icon.view.modifier<ui::mod::Frame>()->width, 18);
    EXPECT_EQ(icon.view.modifier<ui::mod::Frame>()->height, 18);
    // The kind of node tells the state apart: a shape for waiting, a progress view for running, an
    // image for done or failed. For anything else the icon stays empty and the caller's comparison
    // fails.
    if (auto* shape = icon.as<ui::node::Shape>()) {
      probe.icon = "circle";
      EXPECT_EQ(shape->geometry.kind, ui::ShapeGeometry::Kind::circle);
      // The line is drawn inside the circle's edge, so its 1.5 points don't reach beyond the
      // 18-point frame.
      EXPECT_TRUE(shape->stroke && shape->stroke->inside);
      EXPECT_EQ(shape->stroke->style.lineWidth, 1.5);
      probe.iconColor = shape->stroke->color;
    } else if (icon.as<ui::node::Progress>()) {
      probe.icon = "spinner";
      EXPECT_EQ(icon.environment.controlSize, ui::ControlSize::small);
    } else if (auto* image = icon.as<ui::node::Image>()) {
      probe.icon = image->systemName;
      EXPECT_EQ(icon.view.modifier<ui::mod::Font>()->font.size, 16);
      probe.iconColor = icon.view.modifier<ui::mod::ForegroundColor>()->color;
    }
    rows.push_back(probe);
  }
  return rows;
}

TEST_F(SignInViewTest, ChecklistShowsAllFourRowsInOrderWhateverTheStepsHold) {
  model->phase = Phase::SettingUp{};
  // Out of order on purpose and without signedIn. The rows must follow the fixed order of the
  // steps, so starting, listed first here, ends up as the fourth row.
  model->steps = {{StepID::starting, StepState::done},
                  {StepID::pairing, StepState::failed},
                  {StepID::installing, StepState::running}};
  redraw();
  EXPECT_TRUE(host->text("Setting up this Mac"));
  std::vector<StepRow> rows = stepRows(*host);
  // Must stop the test on failure, because the checks below index the rows directly.
  ASSERT_EQ(rows.size(), 4u);
  const ui::Color muted = Kit::mutedForeground();
  const ui::Color plain = Kit::foreground();
  EXPECT_EQ(rows[0].title, "Signed in");
  EXPECT_EQ(rows[0].icon, "circle") << "a step missing from the steps waits";
  EXPECT_EQ(rows[0].iconColor, Kit::border());
  // A title is muted while its step waits and plain in the other three states, failed included.
  EXPECT_EQ(rows[0].titleColor, muted);
  EXPECT_EQ(rows[1].title, "Making this Mac one of your servers");
  EXPECT_EQ(rows[1].icon, "exclamationmark.circle.fill");
  EXPECT_EQ(rows[1].iconColor, Kit::alert());
  EXPECT_EQ(rows[1].titleColor, plain);
  EXPECT_EQ(rows[2].title, "Installing its worker");
  EXPECT_EQ(rows[2].icon, "spinner");
  EXPECT_EQ(rows[2].titleColor, plain);
  EXPECT_EQ(rows[3].title, "Starting it");
  EXPECT_EQ(rows[3].icon, "checkmark.circle.fill");
  EXPECT_EQ(rows[3].iconColor, Kit::ok());
  EXPECT_EQ(rows[3].titleColor, plain);

  // With no steps at all the checklist still has its four rows, all waiting, rather than being
  // empty.
  model->steps = {};
  redraw();
  rows = stepRows(*host);
  ASSERT_EQ(rows.size(), 4u);
  for (const StepRow& row : rows) {
    EXPECT_EQ(row.icon, "circle") << row.title;
    EXPECT_EQ(row.titleColor, muted) << row.title;
  }
}

TEST_F(SignInViewTest, ChecklistOffersButtonsOnlyOnceAStepFailed) {
  model->phase = Phase::SettingUp{};
  model->working = true;
  redraw();
  EXPECT_FALSE(host->component("SetUpButtons"));
  // No step is set to running, so the rows bring no spinner of their own. One found here would
  // come from working alone, which shows nothing until a step has failed.
  EXPECT_FALSE(host->component("SetUpCard").find([](const ui::HostNode& n) { return n.as<ui::node::Progress>(); }));
  EXPECT_EQ(host->buttons().size(), 0u) << "no buttons at all while the set-up runs";

  struct Case {
    bool retryable;
    bool working;
    std::vector<std::pair<std::string, Kind>> buttons;
  };
  // retryable picks the buttons: two when it is true, a single way on when it is false. working
  // leaves that choice as it is, so rows one and three list the same buttons.
  const Case cases[] = {
      {true, false, {{"Try again", Kind::primary}, {"Continue without it", Kind::secondary}}},
      {false, false, {{"Continue to Vesk", Kind::primary}}},
      {true, true, {{"Try again", Kind::primary}, {"Continue without it", Kind::secondary}}},
      {false, true, {{"Continue to Vesk", Kind::primary}}},
  };
  const std::string error =
      "Your account can't have servers of its own yet: ask the admin to turn on Their own servers "
      "for you. Vesk works here without it.";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "retryable " << c.retryable << ", working " << c.working);
    // The error is what brings the buttons out. It is shown as given, in the plain colour and with
    // room to wrap, since it can run to several lines.
    model->stepError = error;
    model->retryable = c.retryable;
    model->working = c.working;
    redraw();
    const ui::View* text = textView(error);
    ASSERT_TRUE(text);
    EXPECT_EQ(colorOf(error), Kit::foreground());
    EXPECT_EQ(text->modifier<ui::mod::Font>()->font, Kit::font(Kit::Step::footnote));
    EXPECT_TRUE(text->modifier<ui::mod::FixedSize>()->vertical);

    std::vector<ui::NodeRef> buttons = host->buttons();
    ASSERT_EQ(buttons.size(), c.buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i) {
      EXPECT_EQ(buttons[i].text(), c.buttons[i].first);
      EXPECT_EQ(test::pillStyle(buttons[i])->kind, c.buttons[i].second);
      EXPECT_EQ(test::pillStyle(buttons[i])->size, Size::regular);
      // While a retry is under way the buttons stay in place but are disabled, so a second press
      // can't start another.
      EXPECT_EQ(buttons[i].isEnabled(), !c.working);
    }
    // Searched within the group of buttons, so a spinner belonging to a running step in the
    // checklist wouldn't be counted.
    ui::NodeRef group = host->component("SetUpButtons");
    EXPECT_EQ(static_cast<bool>(group.find([](const ui::HostNode& n) { return n.as<ui::node::Progress>(); })),
              c.working);
  }

  // The last row left working true and retryable false. The presses below need enabled buttons and
  // a Try again to press.
  model->working = false;
  model->retryable = true;
  redraw();
  calls.seen.clear();
  host->button("Try again").press();
  host->button("Continue without it").press();
  model->retryable = false;
  redraw();
  host->button("Continue to Vesk").press();
  // "Continue without it" and "Continue to Vesk" make the same call. The wording differs, but the
  // owner is just told to go on.
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"retry", "continue", "continue"}));
}

TEST_F(SignInViewTest, FinishedCardNamesTheServerWhenThereIsOne) {
  struct Case {
    std::optional<std::string> name;
    std::string line;
  };
  // Without a name the line leaves out the sentence about the server. The last name has a letter
  // beyond ASCII and a "%@", and both must come through unchanged.
  const Case cases[] = {
      {std::nullopt, "Opening Vesk\u2026"},
      {"mini", "mini is one of your servers now. Opening Vesk\u2026"},
      {"Zo\u00EB's %@ Mac", "Zo\u00EB's %@ Mac is one of your servers now. Opening Vesk\u2026"},
  };
  for (const Case& c : cases) {
    // From one row to the next the phase stays Done and just the name changes, which must be
    // enough to redraw the card.
    model->phase = Phase::Done{c.name};
    redraw();
    ui::NodeRef card = host->component("DoneCard");
    EXPECT_EQ(card.texts(), (std::vector<std::string>{"You're all set", c.line}));
    EXPECT_EQ(colorOf(c.line), Kit::mutedForeground());
    ui::NodeRef mark = card.find([](const ui::HostNode& n) { return n.as<ui::node::Image>() != nullptr; });
    EXPECT_EQ(mark.node().as<ui::node::Image>()->systemName, "checkmark.circle.fill");
    EXPECT_EQ(mark.node().view.modifier<ui::mod::Font>()->font.size, 44);
    EXPECT_EQ(mark.node().view.modifier<ui::mod::ForegroundColor>()->color, Kit::ok());
    // Nothing to press here: the card is a message on the way to the app.
    EXPECT_TRUE(host->buttons().empty());
  }
}

TEST_F(SignInViewTest, FixedTextsAreLookedUpAndDataTextsAreNot) {
  // The keys are the English texts as the view writes them, with "%@" where a value goes in. A
  // text with a value is looked up by its pattern first and filled in afterwards.
  ui::testing_only::ScopedLocalization table({
      {"Sign in", "Anmelden"},
      {"Server: %@", "Server (%@)"},
      {"Run sessions on this Mac", "Sitzungen auf diesem Mac"},
      {"Continue in %@", "Weiter in %@"},
      {"%@ is one of your servers now. Opening Vesk\u2026", "%@ ist jetzt dein Server."},
      {"Signed in", "Angemeldet"},
  });
  model->note = std::string("Sign in");  // data: shown as it is
  // The host has already drawn itself in English, and putting in a table is no write to the model,
  // so the update is asked for directly instead of through redraw.
  host->update();
  EXPECT_TRUE(host->button("Anmelden"));
  // The table does have an entry for this text. The button is translated and the note with the
  // same words isn't, because the note is data.
  EXPECT_TRUE(host->text("Sign in")) << "the note";
  EXPECT_TRUE(host->button("Server (vesk.example)"));
  EXPECT_TRUE(test::row(*host, "Sitzungen auf diesem Mac"));
  EXPECT_TRUE(host->toggle("Sitzungen auf diesem Mac"));

  model->phase = Phase::SigningIn{};
  model->sheetOpen = true;
  model->browser = "Safari";
  redraw();
  // The pattern "Continue in %@" was translated and then given the name, which itself has no entry
  // in the table.
  EXPECT_TRUE(host->text("Weiter in Safari"));

  model->phase = Phase::SettingUp{};
  redraw();
  // "Signed in" has an entry too, so seeing the English title shows that the checklist doesn't
  // look its titles up.
  EXPECT_TRUE(host->text("Signed in")) << "checklist titles are shown verbatim";

  model->phase = Phase::Done{"mini"};
  redraw();
  // The server's name is put into the translated sentence, at the place where the translation has
  // its "%@".
  EXPECT_TRUE(host->text("mini ist jetzt dein Server."));
}

}  // namespace
}  // namespace vesk
