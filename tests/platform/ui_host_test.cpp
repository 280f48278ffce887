/*
 * Builds small view trees, gives them to a Host and drives them as a person would, finding
 * controls by label and pressing, typing, hovering or focusing. Results are read back from the
 * host's texts, from a node's environment, or from local variables that the actions capture by
 * reference. A write to an observed object marks the host as needing an update, and the tree is
 * evaluated again when the main queue is drained. The later tests cover the text helpers beneath
 * the controls: translation, splitting into characters, and measuring.
 */
#include "platform/ui/host.hpp"

#include <gtest/gtest.h>

#include "base/main_queue.hpp"
#include "platform/ui/characters.hpp"
#include "platform/ui/localized.hpp"
#include "platform/ui/text_measure.hpp"
#include "testing/fixed_text_measurer.hpp"
#include "testing/manual_main_queue.hpp"

namespace vesk::ui {
namespace {

// Both fields are handed the object itself, so a write to either one reaches whoever observes the
// Counter as a whole.
class Counter : public ObservableObject {
 public:
  Published<int> count{*this, 0};
  Published<std::string> name{*this, ""};
};

// The closure shares ownership of the counter but holds a plain pointer to the evaluation count,
// so that integer must outlive any host showing the view.
View counterView(const std::shared_ptr<Counter>& counter, int* evaluations) {
  return observe({counter}, [counter, evaluations] {
    ++*evaluations;
    return vstack({verbatim("count " + std::to_string(counter->count.get())), verbatim(counter->name.get())});
  });
}

// A subscriber on the object runs before the new value is stored and reads the old one: 0 at the
// first write, 5 at the second. A subscriber on the field is handed the incoming value, so it sees
// 5 twice. Equal values are not filtered out.
TEST(Published, AnnouncesBeforeStoringEvenWhenTheValueIsTheSame) {
  Counter counter;
  std::vector<int> seenAtAnnouncement;
  std::vector<int> incoming;
  counter.subscribe([&] { seenAtAnnouncement.push_back(counter.count.get()); });
  counter.count.subscribe([&](const int& value) { incoming.push_back(value); });
  counter.count = 5;
  counter.count = 5;
  EXPECT_EQ(seenAtAnnouncement, (std::vector<int>{0, 5}));
  EXPECT_EQ(incoming, (std::vector<int>{5, 5}));
  EXPECT_EQ(counter.count.get(), 5);
}

TEST(Host, EvaluatesAgainOnceOnTheNextTurnAfterManyWrites) {
  // Queued work waits here until drain(), which lets the test look at the host between a write and
  // its update.
  ScopedManualMainQueue main;
  auto counter = std::make_shared<Counter>();
  int evaluations = 0;
  Host host(counterView(counter, &evaluations));
  EXPECT_EQ(evaluations, 1);

  // Three writes to two fields end in a single evaluation, taking the count from 1 to 2.
  // Evaluating during a write would show the old value, since the announcement comes before the
  // store.
  counter->count = 1;
  counter->count = 2;
  counter->name = "Zo\u00EB";
  EXPECT_TRUE(host.needsUpdate());
  EXPECT_EQ(evaluations, 1) << "nothing is read while the values are not stored yet";

  main.queue().drain();
  EXPECT_EQ(evaluations, 2);
  EXPECT_FALSE(host.needsUpdate());
  EXPECT_EQ(host.texts(), (std::vector<std::string>{"count 2", "Zo\u00EB"}));
}

TEST(Host, StopsFollowingWhenGone) {
  ScopedManualMainQueue main;
  auto counter = std::make_shared<Counter>();
  int evaluations = 0;
  {
    // The host goes away with an update still queued. The first drain shows that this update no
    // longer evaluates the view, and the second write shows that the host has stopped observing.
    // The one evaluation counted is the one made at construction.
    Host host(counterView(counter, &evaluations));
    counter->count = 1;
  }
  main.queue().drain();
  counter->count = 2;
  main.queue().drain();
  EXPECT_EQ(evaluations, 1);
}

TEST(Host, PressesOnlyEnabledButtonsAndFindsThemByLabel) {
  int pressed = 0;
  // The amounts 1, 10 and 100 make the sum tell which actions ran: 101 is Go and Close, while 111
  // would mean that the disabled Stop had run too.
  Host host(vstack({button("Go", [&] { ++pressed; }), button("Stop", [&] { pressed += 10; }).disabled(true),
                    button(verbatim("x"), [&] { pressed += 100; }).accessibilityLabel("Close")}));
  host.button("Go").press();
  host.button("Stop").press();
  host.button("Close").press();
  EXPECT_EQ(pressed, 101);
  EXPECT_TRUE(host.button("Go").isEnabled());
  EXPECT_FALSE(host.button("Stop").isEnabled());
  // Looking up an unknown label does not throw. It gives a reference that tests false, and the
  // exception comes when that reference is pressed.
  EXPECT_FALSE(host.button("Missing"));
  EXPECT_THROW(host.button("Missing").press(), std::logic_error);
}

TEST(Host, DisabledReachesEverythingInside) {
  // The modifier sits on the outer stack, with A one level below it and B two, so the state has to
  // pass through the inner stack.
  Host host(vstack({button("A", [] {}), vstack({button("B", [] {})})}).disabled(true));
  EXPECT_FALSE(host.button("A").isEnabled());
  EXPECT_FALSE(host.button("B").isEnabled());
}

TEST(Host, FlipsTogglesThroughTheirBindingAndKeepsTheirValueOutside) {
  bool on = false;
  // Both toggles share this binding, and the value lives in the local variable. If the disabled
  // toggle acted, it would turn the value back to false.
  Binding<bool> binding{[&] { return on; }, [&](bool v) { on = v; }};
  Host host(vstack({toggle("Wi-Fi", binding), toggle("Locked", binding).disabled(true)}));
  host.toggle("Wi-Fi").flip();
  EXPECT_TRUE(on);
  host.toggle("Locked").flip();
  EXPECT_TRUE(on);
}

TEST(Host, ReturnSubmitsTheFocusedFieldElseTheDefaultButtonAndEscapeCancels) {
  std::string draft;
  int submitted = 0;
  int signedIn = 0;
  int cancelled = 0;
  bool working = false;
  // A function rather than a single view, because the value of `working` is taken when the tree is
  // built. Changing it later needs a new tree passed to setRoot().
  auto view = [&] {
    return vstack({textField("https://\u2026",
                             Binding<std::string>{[&] { return draft; }, [&](std::string v) { draft = std::move(v); }},
                             [&] { ++submitted; }),
                   button("Sign in", [&] { ++signedIn; })
                       .keyboardShortcut(mod::KeyboardShortcut::defaultAction())
                       .disabled(working),
                   button("Cancel", [&] { ++cancelled; }).keyboardShortcut(mod::KeyboardShortcut::cancelAction())});
  };
  Host host(view());
  // No field has the focus yet, so Return goes to the button marked as the default action.
  EXPECT_TRUE(host.pressReturn());
  EXPECT_EQ(signedIn, 1);
  EXPECT_TRUE(host.pressEscape());
  EXPECT_EQ(cancelled, 1);

  NodeRef field = host.textField("https://\u2026");
  // Typing appends to what the binding already holds, so the two calls leave "vesk.example" in the
  // draft.
  field.type("vesk.");
  field.type("example");
  EXPECT_EQ(draft, "vesk.example");
  field.focus();
  EXPECT_TRUE(host.node(field.id())->environment.isFocused);
  // The focused field takes Return ahead of the default button: submitted rises to 1 and signedIn
  // stays at 1.
  EXPECT_TRUE(host.pressReturn());
  EXPECT_EQ(submitted, 1);
  EXPECT_EQ(signedIn, 1);

  // The focus has to go first, or Return could still be taken by the field and the disabled button
  // would not be put to the test.
  host.clearFocus();
  working = true;
  host.setRoot(view());
  EXPECT_FALSE(host.pressReturn()) << "a disabled default button does not take Return";
  EXPECT_EQ(signedIn, 1);
}

class RecordingStyle : public ButtonStyle {
 public:
  // Hover and press arrive in the configuration, focus in the environment. The state is the last
  // text of the body, which is why the test below reads texts().back().
  View makeBody(const ButtonConfiguration& c, const Environment& e) const override {
    std::string state =
        std::string(c.isPressed ? "pressed" : "up") + (c.isHovered ? " hovered" : "") + (e.isFocused ? " focused" : "");
    return vstack({c.label, verbatim(state)});
  }
};

TEST(Host, GivesStylesTheControlsHoverPressAndFocus) {
  Host host(button("Go", [] {}).buttonStyle(std::make_shared<RecordingStyle>()));
  // One reference serves the whole test; its texts are read afresh after each change of state.
  NodeRef go = host.button("Go");
  EXPECT_EQ(go.texts().back(), "up");
  go.hover(true);
  EXPECT_EQ(go.texts().back(), "up hovered");
  go.setPressed(true);
  EXPECT_EQ(go.texts().back(), "pressed hovered");
  go.hover(false);
  go.setPressed(false);
  go.focus();
  EXPECT_EQ(go.texts().back(), "up focused");
}

TEST(Host, TheStyleNearestTheButtonWins) {
  auto inner = std::make_shared<RecordingStyle>();
  auto outer = std::make_shared<PlainButtonStyle>();
  Host host(vstack({button("A", [] {}).buttonStyle(inner), button("B", [] {})}).buttonStyle(outer));
  // Comparing shared pointers checks for the very same style object, not merely one of the same
  // class.
  EXPECT_EQ(host.button("A").node().environment.buttonStyle, inner);
  EXPECT_EQ(host.button("B").node().environment.buttonStyle, outer);
}

TEST(Host, ColourSchemeFollowsTheAppearance) {
  Host host(verbatim("x"));
  EXPECT_EQ(host.root().environment.colorScheme, ColorScheme::light);
  // The appearance changes after the host was built, so the root's environment has to follow it;
  // the vibrant dark appearance counts as dark.
  host.setAppearance(appkit::Appearance::named(appkit::Appearance::vibrantDark));
  EXPECT_EQ(host.root().environment.colorScheme, ColorScheme::dark);
}

TEST(Localized, ShowsTheKeyWithoutATranslationAndFillsValuesAfterLookup) {
  // With no table in place the key itself is the text, and its placeholders are still filled.
  EXPECT_EQ(LocalizedString("Check now").resolved(), "Check now");
  EXPECT_EQ(LocalizedString("Version %@", {"2.0"}).resolved(), "Version 2.0");
  // The lookup uses the key with its placeholder intact. Were "2.0" filled in first, "Version 2.0"
  // would be sought and not found in this table.
  testing_only::ScopedLocalization table({{"Version %@", "Versi\u00F3n %@"}, {"Check now", "Jetzt pr\u00FCfen"}});
  EXPECT_EQ(LocalizedString("Version %@", {"2.0"}).resolved(), "Versi\u00F3n 2.0");
  EXPECT_EQ(LocalizedString("Check now").resolved(), "Jetzt pr\u00FCfen");
  Host host(button("Check now", [] {}));
  EXPECT_TRUE(host.button("Jetzt pr\u00FCfen"));
}

TEST(Localized, NeverReadsDataAsAFormat) {
  // A filled-in value is not scanned again, so the percent signs inside it come out as they went
  // in.
  EXPECT_EQ(LocalizedString("Hello %@", {"%@ %1$@ %% %n"}).resolved(), "Hello %@ %1$@ %% %n");
  EXPECT_EQ(fillPlaceholders("%2$@ before %1$@, 100%%", {"a", "b"}), "b before a, 100%");
  // A placeholder with no value left becomes empty text, while the "% o" and "%d" of the next case
  // are not placeholders and stay as written.
  EXPECT_EQ(fillPlaceholders("%@ and %@", {"one"}), "one and ");
  EXPECT_EQ(fillPlaceholders("50% off %d", {}), "50% off %d");
}

TEST(Characters, CutCountAndUpperCaseByWhatThePersonSees) {
  const std::string accented = "e\u0301te\u0301";  // é t é, the accents combining
  EXPECT_EQ(characterCount(accented), 3u);
  EXPECT_EQ(prefixCharacters(accented, 1), "e\u0301");
  // Three emoji held together by joiners count as one character, and with "a" and "b" that makes
  // 3. The prefix must not cut at a joiner.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467ab";
  EXPECT_EQ(characterCount(family), 3u);
  EXPECT_EQ(prefixCharacters(family, 1), "\U0001F468\u200D\U0001F469\u200D\U0001F467");
  EXPECT_EQ(characterCount("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7"), 2u);  // two flags
  EXPECT_EQ(characterCount("\uD55C\uAD6D"), 2u);
  EXPECT_EQ(characterCount("\u1100\u1161\u11A8"), 1u);  // one syllable from jamo
  // A carriage return followed by a line feed is one character, so this counts a, the line break
  // and b.
  EXPECT_EQ(characterCount("a\r\nb"), 3u);
  EXPECT_EQ(prefixCharacters("abc", 8), "abc");
  // The sharp s becomes two letters, so the result can be longer in characters than the input.
  EXPECT_EQ(uppercased("stra\u00DFe \u00FCber \u00E9t\u00E9"), "STRASSE \u00DCBER \u00C9T\u00C9");
  EXPECT_EQ(capitalizedFirst("\u00E9lan vital"), "\u00C9lan vital");
  EXPECT_EQ(capitalizedFirst("e\u0301lan"), "E\u0301lan");
  EXPECT_EQ(capitalizedFirst(""), "");
  EXPECT_EQ(characterCount("\xFF\xFE"), 2u) << "invalid bytes count one each";
}

// At a factor of 0.5 and size 10 each character is 5 points wide, so three take 15, and a line is
// 1.2 times 10, or 12 points high.
TEST(TextMeasurer, TheFixedOneIsOnePointTwoLinesHighAndCutsBetweenCharacters) {
  ScopedTextMeasurer fixed(std::make_shared<FixedTextMeasurer>(0.5));
  Font font = Font::system(10);
  EXPECT_DOUBLE_EQ(textMeasurer().lineHeight(font), 12);
  EXPECT_DOUBLE_EQ(textMeasurer().width("\u00E9t\u00E9", font), 15);
  EXPECT_EQ(truncatedTail("short", font, 100), "short");
  // Each character is 5 points wide: 30 points hold five characters with the "…".
  EXPECT_EQ(truncatedTail("\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", font, 30),
            "\u00E9\u00E9\u00E9\u00E9\u00E9\u2026");
  // The six characters need 30 points. In 20 there is room for four, the ellipsis among them, and
  // each combining accent stays with its letter.
  EXPECT_EQ(truncatedTail("ae\u0301e\u0301e\u0301e\u0301e\u0301", font, 20), "ae\u0301e\u0301\u2026");
}

}  // namespace
}  // namespace vesk::ui
