/*
 * Draws the sign-in window from SignInModel: body() picks one card for the current phase and puts
 * the header above it. Buttons call the model's callbacks, which move the sign-in on; the view
 * itself never sets the phase. What it does write is the run switch and the server line's fields:
 * draft, error and whether the editor is open. Closures capture the shared model or a copy of the
 * view, so they stay valid after the view that made them is gone. They read the model when they
 * run, not when they are made.
 */
#include "interface/sign_in_view.hpp"

#include <sstream>

#include "foundation/keychain.hpp"
#include "interface/brand_mark.hpp"
#include "interface/kit.hpp"
#include "interface/kit_rows.hpp"
#include "interface/pill_button_style.hpp"
#include "interface/update_button.hpp"

namespace vesk {
namespace {

using Kind = PillButtonStyle::Kind;
using Size = PillButtonStyle::Size;
using StepID = SignInModel::StepID;
using StepState = SignInModel::StepState;
using Model = std::shared_ptr<SignInModel>;

// Both the row's title and the switch's accessibility label, so what is seen and what is announced
// stay the same.
const char* const kRunSessions = "Run sessions on this Mac";

// Takes the colour before the weight, the reverse of kitText, so a call can set a colour and leave
// the weight regular.
ui::View styled(const ui::View& text, Kit::Step step, const ui::Color& color = Kit::foreground(),
                ui::Weight weight = ui::Weight::regular) {
  return kitText(text, step, weight, color);
}

// A text that takes as many lines as it needs, never cut short.
ui::View wrapping(const ui::View& text) { return text.fixedSize(false, true); }

ui::View centredLines(const ui::View& text) { return wrapping(text).multilineTextAlignment(ui::TextAlignment::center); }

ui::View symbol(const std::string& name, double size, const ui::Color& color) {
  return ui::systemImage(name).font(ui::Font::system(size)).foregroundColor(color);
}

// Stretched to the card's width with its content in the middle.
ui::View fullWidth(const ui::View& view) {
  ui::mod::Frame fill;
  fill.maxWidth = ui::infinity;
  return view.frame(fill);
}

// Turns the phase into the value that keys the card animation. Progress within a phase, such as a
// step finishing, gives the same key; another phase, or another name in Done, gives a new one.
std::string phaseKey(const SignInPhase& phase) {
  std::ostringstream key;
  key << phase;
  return key.str();
}

// Typed text lives in the model, so it survives each rebuilding of the view.
ui::Binding<std::string> draftBinding(const Model& m) {
  return {[m] { return m->serverDraft.get(); }, [m](std::string text) { m->serverDraft = std::move(text); }};
}

}  // namespace

ui::View SignInView::header() const {
  return ui::vstack({BrandMark{80},
                     ui::text("Vesk").font(ui::Font::system(28, ui::Weight::bold)).foregroundColor(Kit::foreground()),
                     styled(ui::text("Your voice agent, on this Mac."), Kit::Step::body, Kit::mutedForeground())},
                    ui::Alignment::center, 10)
      .component("SignInHeader");
}

ui::View SignInView::moveCard() const {
  Model m = model_;
  ui::View words = ui::vstack(
      {styled(ui::text("Move Vesk to Applications"), Kit::Step::callout, Kit::foreground(), ui::Weight::medium),
       styled(ui::text("From there it keeps itself up to date and runs sessions."), Kit::Step::footnote,
              Kit::mutedForeground())},
      ui::Alignment::leading, 2);
  ui::View row = ui::hstack({symbol("arrow.down.app", 22, Kit::mutedForeground()), words, ui::spacer(8),
                             pillButton("Move", Kind::outline, Size::small, [m] { m->onMove(); })},
                            ui::Alignment::center, 12);
  return kitCard(row, 14).component("MoveCard");
}

// Stacks the note, if there is one, the sign-in button, the run row and the server line. A note
// can be an error or plain information, and only its colour tells which.
ui::View SignInView::idle() const {
  Model m = model_;
  std::vector<ui::View> parts;
  if (const auto& note = m->note.get()) {
    const ui::Color& color = m->noteIsError ? Kit::alert() : Kit::mutedForeground();
    parts.push_back(centredLines(styled(ui::verbatim(*note), Kit::Step::footnote, color)));
  }
  // `runSessions` can still be true when this Mac can't run sessions, so `canRun` is checked as
  // well: with false and true, onSignIn gets false. Both are read at the click. The button also
  // answers the default-action shortcut, and is disabled while the model is working.
  parts.push_back(pillButton(
                      "Sign in", Kind::primary, Size::large, [m] { m->onSignIn(m->canRun && m->runSessions); }, true)
                      .keyboardShortcut(ui::mod::KeyboardShortcut::defaultAction())
                      .disabled(m->working));

  // The switch writes straight to the model, since this is only a choice for the coming sign-in;
  // nothing happens until the button is pressed.
  ui::View runSwitch = kitSwitch(
                           kRunSessions, [m] { return m->runSessions.get(); }, [m](bool on) { m->runSessions = on; })
                           .disabled(!m->canRun);
  // A note from the model replaces the standard explanation under the title instead of adding to
  // it.
  std::string detail = m->sessionsNote.get().value_or(
      ui::LocalizedString("It becomes one of your servers as you sign in: start sessions on it right away.")
          .resolved());
  parts.push_back(
      KitGroup{std::nullopt, {KitRow(ui::LocalizedString(kRunSessions).resolved(), detail, std::nullopt, runSwitch)}});
  parts.push_back(serverLine());
  return ui::vstack(std::move(parts), ui::Alignment::center, 14).component("SignInCard");
}

ui::View SignInView::serverLine() const {
  Model m = model_;
  ui::View label = ui::hstack({ui::text(ui::LocalizedString("Server: %@", {keychainAccount(m->server)})),
                               ui::systemImage(m->editingServer ? "chevron.up" : "chevron.down")
                                   .font(ui::Font::system(9, ui::Weight::semibold))},
                              ui::Alignment::center, 4);
  // Opening and closing both start from the server in force with no error, so
  // whatever was typed is dropped on closing.
  ui::View toggleEditor = ui::button(styled(label, Kit::Step::footnote, Kit::mutedForeground()), [m] {
                            m->serverDraft = m->server.get();
                            m->serverError = std::nullopt;
                            m->editingServer = !m->editingServer.get();
                          }).buttonStyle(std::make_shared<ui::BorderlessButtonStyle>());

  std::vector<ui::View> parts = {toggleEditor};
  if (m->editingServer) {
    SignInView view = *this;
    // Return in the field and the "Use" button run the same function. It captures a copy of the
    // view, which shares the model.
    auto use = [view] { view.useServer(); };
    ui::mod::Frame fieldFrame;
    fieldFrame.height = 36;
    fieldFrame.maxWidth = ui::infinity;
    ui::View field = ui::textField("https://\u2026", draftBinding(m), use)
                         .textFieldStyle(ui::TextFieldStyle::plain)
                         .font(ui::Font::system(14))
                         .padding(ui::Edge::horizontal, 12)
                         .frame(fieldFrame)
                         .background(ui::roundedRectangle(12, ui::CornerStyle::continuous).fill(Kit::muted()));
    parts.push_back(
        ui::hstack({field, pillButton("Use", Kind::secondary, Size::regular, use)}, ui::Alignment::center, 8));
    // Sits inside the editor's branch, so a refusal disappears from sight when the editor closes.
    if (const auto& error = m->serverError.get()) {
      parts.push_back(styled(ui::verbatim(*error), Kit::Step::footnote, Kit::alert()));
    }
  }
  return ui::vstack(std::move(parts), ui::Alignment::center, 8).component("ServerLine");
}

// Hands the draft to onServer. A refusal is shown and the editor stays open with the typed text,
// ready to be corrected; no refusal means the address was taken, and the editor closes. The
// `server` field is not written here, so the new value has to come from the callback's side.
void SignInView::useServer() const {
  Model m = model_;
  std::optional<std::string> refusal = m->onServer(m->serverDraft.get());
  if (refusal) {
    m->serverError = std::move(refusal);
    return;
  }
  m->editingServer = false;
}

// Has two stages told apart by `sheetOpen`: until it is true the card says that the page is being
// opened, and from then on it points to the browser by name. Cancel is there in both, also by the
// cancel shortcut, and leaves the change of phase to the callback.
ui::View SignInView::signingIn() const {
  Model m = model_;
  std::vector<ui::View> parts = {ui::progressView()};
  if (m->sheetOpen) {
    parts.push_back(styled(ui::text(ui::LocalizedString("Continue in %@", {m->browser.get()})), Kit::Step::headline));
    parts.push_back(centredLines(
        styled(ui::text("Vesk's sign-in page is open there. Signed in already, it comes straight back here."),
               Kit::Step::callout, Kit::mutedForeground())));
  } else {
    parts.push_back(styled(ui::text("Opening the sign-in page\u2026"), Kit::Step::headline));
  }
  parts.push_back(pillButton("Cancel", Kind::secondary, Size::regular, [m] { m->onCancel(); })
                      .keyboardShortcut(ui::mod::KeyboardShortcut::cancelAction())
                      .padding(ui::Edge::top, 4));
  return kitCard(fullWidth(ui::vstack(std::move(parts), ui::Alignment::center, 12)), 24).component("SigningInCard");
}

// The icons differ in natural size, so stepRow puts each in an 18 by 18 box to keep the titles in
// one column.
ui::View SignInView::stepIcon(StepState state) {
  switch (state) {
    case StepState::waiting: return ui::circle().strokeBorder(Kit::border(), 1.5);
    case StepState::running: return smallSpinner();
    case StepState::done: return symbol("checkmark.circle.fill", 16, Kit::ok());
    case StepState::failed: return symbol("exclamationmark.circle.fill", 16, Kit::alert());
  }
  return ui::empty();
}

ui::View SignInView::stepRow(StepID step) const {
  // A step missing from the model's map counts as waiting and is drawn muted; a failed one keeps
  // the normal text colour and shows the failure by its icon.
  StepState state = model_->state(step);
  const ui::Color& color = state == StepState::waiting ? Kit::mutedForeground() : Kit::foreground();
  return ui::hstack({stepIcon(state).frame(18, 18),
                     styled(ui::verbatim(SignInModel::title(step)), Kit::Step::callout, color), ui::spacer(0)},
                    ui::Alignment::center, 10)
      .padding(ui::Edge::vertical, 5)
      .component("SetUpStep");
}

ui::View SignInView::settingUp() const {
  Model m = model_;
  std::vector<ui::View> parts = {
      styled(ui::text("Setting up this Mac"), Kit::Step::headline).padding(ui::Edge::bottom, 6)};
  // The rows follow allSteps, not the map, so all four are there from the start and keep their
  // order.
  for (StepID step : SignInModel::allSteps) parts.push_back(stepRow(step));
  // Buttons appear only with an error; as long as the set-up runs without one, the card offers
  // nothing to press.
  if (const auto& error = m->stepError.get()) {
    parts.push_back(wrapping(styled(ui::verbatim(*error), Kit::Step::footnote)).padding(ui::Edge::top, 6));
    std::vector<ui::View> buttons;
    // When a retry makes sense, it is the primary choice and going on is secondary. Otherwise
    // going on is the only button and becomes primary. Both ways of going on call onContinue.
    if (m->retryable) {
      buttons.push_back(pillButton("Try again", Kind::primary, Size::regular, [m] { m->onRetry(); }));
      buttons.push_back(pillButton("Continue without it", Kind::secondary, Size::regular, [m] { m->onContinue(); }));
    } else {
      buttons.push_back(pillButton("Continue to Vesk", Kind::primary, Size::regular, [m] { m->onContinue(); }));
    }
    // During a retry the error and the buttons stay in place; the spinner joins them and the whole
    // row is disabled, which prevents a second press.
    if (m->working) buttons.push_back(smallSpinner());
    parts.push_back(ui::hstack(std::move(buttons), ui::Alignment::center, 8)
                        .padding(ui::Edge::top, 8)
                        .disabled(m->working)
                        .component("SetUpButtons"));
  }
  return kitCard(ui::vstack(std::move(parts), ui::Alignment::leading, 4), 20).component("SetUpCard");
}

// The name decides the wording: with "Studio" the line says that Studio is one of your servers
// now, and without a name it only says that Vesk is opening.
ui::View SignInView::done(const std::optional<std::string>& name) const {
  ui::LocalizedString line = name ? ui::LocalizedString("%@ is one of your servers now. Opening Vesk\u2026", {*name})
                                  : ui::LocalizedString("Opening Vesk\u2026");
  ui::View content = ui::vstack(
      {symbol("checkmark.circle.fill", 44, Kit::ok()), styled(ui::text("You're all set"), Kit::Step::headline),
       centredLines(styled(ui::text(line), Kit::Step::callout, Kit::mutedForeground()))},
      ui::Alignment::center, 10);
  return kitCard(fullWidth(content), 24).component("DoneCard");
}

ui::View SignInView::body() const {
  const SignInPhase& phase = model_->phase.get();
  // The spacers at both ends share the spare height and keep at least 24 points each, which holds
  // the content near the middle of a taller window.
  std::vector<ui::View> parts = {ui::spacer(24), header()};
  // The offer to move the application is made only before sign-in starts, so it can't interrupt a
  // sign-in or set-up under way.
  if (model_->canMove && phase.is<SignInPhase::Idle>()) parts.push_back(moveCard());
  if (phase.is<SignInPhase::Idle>()) {
    parts.push_back(idle());
  } else if (phase.is<SignInPhase::SigningIn>()) {
    parts.push_back(signingIn());
  } else if (phase.is<SignInPhase::SettingUp>()) {
    parts.push_back(settingUp());
  } else {
    // Done is what remains after the three tests above. A new phase needs its own branch before
    // this one, because std::get throws when the phase holds another case.
    parts.push_back(done(std::get<SignInPhase::Done>(phase).name));
  }
  parts.push_back(ui::spacer(24));

  // Only the width is fixed; the height follows the card shown, so it can differ from phase to
  // phase.
  ui::mod::Frame frame;
  frame.width = width;
  return ui::vstack(std::move(parts), ui::Alignment::center, 24)
      .padding(ui::EdgeInsets{0, 36, 24, 36})
      .frame(frame)
      .animation(ui::AnimationCurve::easeOut, 0.18, phaseKey(phase));
}

SignInView::operator ui::View() const {
  SignInView view = *this;
  // Observes the model and calls body() on a copy of the view. Returning the copy itself would
  // convert it and wrap observer in observer.
  return ui::observe({model_}, [view] { return view.body(); }).component("SignInView");
}

}  // namespace vesk
