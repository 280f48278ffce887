/*
 * Lays out the Settings window from AppState: small functions build the header, each group and the
 * footer, and body() stacks them. Data flows one way, from the state's published values into rows
 * and switches. Controls answer by passing one of the state's actions to AppState::run, and the
 * closures keep the state alive through their shared_ptr. While `busy` holds a value, the run
 * switch gives way to a spinner and the restart, sign-out and uninstall buttons are disabled.
 */
#include "interface/settings_view.hpp"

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
using State = std::shared_ptr<AppState>;

ui::View header() {
  return ui::hstack(
             {BrandMark{36}, ui::vstack({kitText(ui::text("Settings"), Kit::Step::title),
                                         kitText(ui::text(ui::LocalizedString("Vesk for Mac %@", {VERSION})),
                                                 Kit::Step::footnote, ui::Weight::regular, Kit::mutedForeground())},
                                        ui::Alignment::leading, 0)},
             ui::Alignment::center, 12)
      .padding(ui::Edge::top, 30);
}

ui::View veskGroup(const State& s) {
  // The switch reads `openAtLogin` and passes the wanted value to an action; it doesn't write the
  // state itself.
  ui::View openAtLogin = kitSwitch(
      "Open at login", [s] { return s->openAtLogin.get(); }, [s](bool on) { AppState::run(s->setOpenAtLogin, on); });
  return KitGroup{fixedText("Vesk for Mac"),
                  {updateRow(s), KitDivider{},
                   KitRow(fixedText("Open at login"), fixedText("In the menu bar when you log in, with no window."),
                          std::nullopt, openAtLogin)}};
}

ui::View thisMacGroup(const State& s) {
  bool busy = s->busy.get().has_value();
  // The spinner is the default and stands in the switch's place, so a second turn can't be asked
  // for while one is under way.
  ui::View trailing = smallSpinner();
  if (!busy) {
    // Turning on and turning off are two different actions, and the requested value picks between
    // them. The switch shows isServer(), so it moves once the state says so.
    trailing = kitSwitch(
                   "Run sessions on this Mac", [s] { return s->isServer(); },
                   [s](bool on) { AppState::run(on ? s->runSessions : s->disconnect); })
                   .disabled(!SettingsView::runSwitchEnabled(*s));
  }
  SettingsView::RunDetail run = SettingsView::runDetail(*s);
  std::vector<ui::View> rows = {KitRow(fixedText("Run sessions on this Mac"), run.detail, run.dot, trailing)};
  // The worker row exists only while this Mac is a server. Restart is held back while busy, but
  // the log stays open to reading.
  if (s->isServer()) {
    ui::View buttons = ui::hstack(
        {pillButton("Restart", Kind::outline, Size::small, [s] { AppState::run(s->restartWorker); }).disabled(busy),
         pillButton("Log", Kind::outline, Size::small, [s] { AppState::run(s->showLog); })},
        ui::Alignment::center, 4);
    rows.push_back(KitDivider{});
    rows.push_back(KitRow(fixedText("Its worker"),
                          fixedText("Restart it if sessions don't start; the log says what it did."), std::nullopt,
                          buttons));
  }
  return KitGroup{fixedText("This Mac"), rows};
}

ui::View accountGroup(const State& s) {
  const std::optional<Account>& account = s->account.get();
  bool busy = s->busy.get().has_value();
  ui::View first;
  // An account without a name still gets a row, titled "Signed in", with its server in the detail.
  if (account) {
    first = KitRow(
        account->name.value_or(fixedText("Signed in")), fixedText("On %@", {keychainAccount(account->server)}),
        std::nullopt,
        pillButton("Sign out\u2026", Kind::outline, Size::small, [s] { AppState::run(s->signOut); }).disabled(busy));
  } else {
    first = KitRow(fixedText("Not signed in"), fixedText("Sign in to use Vesk here."), std::nullopt,
                   pillButton("Sign in", Kind::primary, Size::small, [s] { AppState::run(s->signIn); }));
  }
  // Vesk's own settings need an account, so the button is disabled without one.
  ui::View open =
      pillButton("Open", Kind::outline, Size::small, [s] { AppState::run(s->openVeskSettings); }).disabled(!account);
  return KitGroup{
      fixedText("Account"),
      {first, KitDivider{},
       KitRow(fixedText("Vesk's settings"), fixedText("Voice, notifications, sign-in and devices, in Vesk's window."),
              std::nullopt, open)}};
}

ui::View footer(const State& s) {
  bool busy = s->busy.get().has_value();
  return ui::hstack(
      {pillButton("Acknowledgements", Kind::ghost, Size::small, [s] { AppState::run(s->acknowledgements); }),
       ui::spacer(),
       pillButton("Uninstall Vesk\u2026", Kind::destructive, Size::small, [s] { AppState::run(s->uninstall); })
           .disabled(busy)},
      ui::Alignment::center);
}

}  // namespace

// The first match wins. A run note hides even a live status and has no dot; next comes AppState's
// line with its dot, while busy or in one of the four listed phases; otherwise the row invites the
// person to turn the switch on. A note set while connected therefore shows as the note alone.
SettingsView::RunDetail SettingsView::runDetail(const AppState& state) {
  if (const auto& note = state.runNote.get()) return {*note, std::nullopt};
  const Phase& phase = state.phase.get();
  bool shown =
      state.busy.get() || phase.is<Connecting>() || phase.is<Connected>() || phase.is<Offline>() || phase.is<Removed>();
  if (shown) return {state.line(), state.dot()};
  return {fixedText("Make it one of your servers: start sessions on it."), std::nullopt};
}

// A Mac that is a server can always be turned off, even if it could not be turned on again.
// Turning on takes both `canRun` and an account: with `canRun` true and nobody signed in, the
// result is false.
bool SettingsView::runSwitchEnabled(const AppState& state) {
  if (state.isServer()) return true;
  return state.canRun.get() && state.account.get().has_value();
}

ui::View SettingsView::body() const {
  std::shared_ptr<AppState> s = state;
  // The top inset is 0 because header() brings its own 30 points. At 480 wide, the side insets
  // leave 432 for the groups.
  ui::View content =
      ui::vstack({header(), veskGroup(s), thisMacGroup(s), accountGroup(s), footer(s)}, ui::Alignment::leading, 20)
          .padding(ui::EdgeInsets{0, 24, 24, 24});
  ui::mod::Frame width;
  width.width = 480;
  return ui::scrollView(content, ui::Axis::vertical, true).frame(width);
}

SettingsView::operator ui::View() const {
  std::shared_ptr<AppState> s = state;
  // The closure builds a new SettingsView around the shared state and calls body(); returning the
  // struct itself would convert it and start another observer inside this one.
  return ui::observe({s}, [s] { return SettingsView{s}.body(); }).component("SettingsView");
}

}  // namespace vesk
