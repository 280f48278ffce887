/*
 * Holds the table of screens and turns each entry into a picture. An entry carries one preparing
 * function: it either fills a fresh AppState, for the About, Settings and menu header kinds, or
 * drives a real WelcomeWindow through its phase calls. Drawing sets the application's appearance
 * first, then builds the view from that prepared state and hands it to the snapshot renderer.
 * Nothing built for one picture is reused for the next, but the appearance stays set until the
 * next call changes it.
 */
#include "screens/scenes.hpp"

#include "base/main_queue.hpp"
#include "interface/about_view.hpp"
#include "interface/kit_window.hpp"
#include "interface/menu_header_view.hpp"
#include "interface/settings_view.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/workspace.hpp"
#include "render/snapshot.hpp"
#include "testing/manual_main_queue.hpp"

namespace vesk::screens {
namespace {

// The window sizes and the header's height, as the application shell makes them
// (the About window's least size: it grows with its content).
constexpr ui::Size aboutSize{AboutView::windowWidth, AboutView::minimumHeight};
// Used both to make the Settings window and to report its picture's size, so the two can't drift
// apart.
constexpr ui::Size settingsSize{480, 620};
constexpr double menuHeaderHeight = 54;
// Only pictureSize() uses this width; drawing passes the menu item just its height. It therefore
// has to match the width the item is drawn at.
constexpr double menuWidth = 320;

Account account() {
  Account a;
  a.server = DEFAULT_SERVER;
  a.deviceID = "5C2E8A41-7B0D-4F3E-9A6C-1D2B3E4F5A6B";
  a.name = "Ada Lovelace";
  a.signedInAt = 1735689600;
  return a;
}

void signedInServer(AppState& s) {
  s.account = account();
  s.phase = Phase(Connected{"ada-mac", std::nullopt});
  s.openAtLogin = true;
}

// The longest texts the About window shows: an update failure of three lines
// and a status of two.
void longestTexts(AppState& s) {
  s.account = account();
  s.phase = Phase(Offline{"ada-mac-studio", "can't reach eu-west.vesk.example: the connection timed out"});
  s.update = UpdatePhase(update_phase::Failed{
      "the disk image's signature isn't Falvorn Inc.'s (code failed to satisfy specified code requirement(s)); "
      "the download was kept for a later try"});
}

using StepID = WelcomeWindow::StepID;
using StepState = WelcomeWindow::StepState;

// The sign-in window as the application brings it up for someone signed out.
void broughtUp(WelcomeWindow& w) {
  w.show(DEFAULT_SERVER, std::nullopt, true, false);
  w.idle(std::nullopt);
}

// Without the sheet the window stops at the phase signingIn() leaves; with it, it goes one call
// further.
void signingIn(WelcomeWindow& w, bool sheetOpen) {
  broughtUp(w);
  w.signingIn();
  if (sheetOpen) w.sheetOpened();
}

// The checklist with the pairing done and the install under way.
void installing(WelcomeWindow& w) {
  broughtUp(w);
  w.signingIn();
  w.sheetOpened();
  w.settingUp();
  w.step(StepID::pairing, StepState::done);
  // The starting step isn't touched here, so it keeps whatever settingUp() gave it until
  // finished() marks it done.
  w.step(StepID::installing, StepState::running);
}

// `retryable` picks the message and is also passed on as the flag, so the text and the flag agree.
void pairingFailed(WelcomeWindow& w, bool retryable) {
  broughtUp(w);
  w.signingIn();
  w.settingUp();
  w.stepFailed(retryable ? "Couldn't reach vesk.example. Check your connection, then try again."
                         : "This account can't add more servers.",
               retryable);
}

// Continues from installing(), where pairing is already done, so only the two remaining steps are
// marked before done().
void finished(WelcomeWindow& w, const std::optional<std::string>& name) {
  installing(w);
  w.step(StepID::installing, StepState::done);
  w.step(StepID::starting, StepState::done);
  w.done(name);
}

// Leaves setUp null, as a sign-in screen has no AppState to fill.
Screen signInScreen(std::string name, std::function<void(WelcomeWindow&)> phase) {
  return Screen{std::move(name), Screen::Kind::signIn, nullptr, std::move(phase)};
}

render::Picture signInPicture(const Screen& screen, double scale) {
  // The model's redraws are posted to the main queue: run them before the picture.
  ScopedManualMainQueue queue;
  // The browser named in the texts, whatever this machine's default is.
  appkit::testing_only::ScopedDefaultApplication noBrowser(std::nullopt);
  // Made after both scoped overrides and so destroyed before them: they are in force for the
  // window's whole life.
  auto welcome = WelcomeWindow::make();
  if (screen.signIn) screen.signIn(*welcome);
  queue.queue().drain();
  render::Picture picture = render::snapshotWindow(*welcome->window(), scale);
  return picture;
}

}  // namespace

// Built once, on the first call, and kept until the program ends, so references to its entries
// stay valid. Names must be unique because they become file names: a duplicate would overwrite the
// earlier picture. An About screen has to stay first, since the brand colour test takes front().
const std::vector<Screen>& allScreens() {
  static const std::vector<Screen> screens = {
      {"about", Screen::Kind::about, signedInServer},
      {"about-update-failed", Screen::Kind::about, longestTexts},
      {"about-manual", Screen::Kind::about,
       [](AppState& s) {
         longestTexts(s);
         // Replaces only the failed update; the account and the offline status from longestTexts()
         // stay.
         s.update = UpdatePhase(update_phase::Manual{"2.4.0"});
         s.manualWhy = std::optional<std::string>("this account can't change /Volumes/Vesk 2.4.0/Applications");
       }},
      {"settings-signed-out", Screen::Kind::settings,
       [](AppState& s) { s.runNote = std::optional<std::string>("Sign in first."); }},
      {"settings-server", Screen::Kind::settings,
       [](AppState& s) {
         signedInServer(s);
         s.update = UpdatePhase(update_phase::Current{});
       }},
      {"settings-busy", Screen::Kind::settings,
       [](AppState& s) {
         s.account = account();
         s.busy = std::optional<std::string>("Connecting this Mac\u2026");
       }},
      {"menu-header", Screen::Kind::menuHeader, signedInServer},
      signInScreen("sign-in", [](WelcomeWindow& w) { broughtUp(w); }),
      signInScreen("sign-in-note",
                   [](WelcomeWindow& w) {
                     broughtUp(w);
                     w.idle("The sign-in didn't finish. Try again.");
                   }),
      signInScreen("sign-in-signed-out",
                   [](WelcomeWindow& w) {
                     // Calls show() itself because broughtUp() passes no note and different flags.
                     w.show(DEFAULT_SERVER, "This Mac is one of your servers already.", false, false);
                     w.idle("You're signed out.", false);
                   }),
      signInScreen("sign-in-move",
                   [](WelcomeWindow& w) {
                     w.show(DEFAULT_SERVER, "Move Vesk to Applications first, to run sessions on this Mac.", false,
                            true);
                     w.idle(std::nullopt);
                   }),
      signInScreen("sign-in-server",
                   [](WelcomeWindow& w) {
                     broughtUp(w);
                     // These fields are set straight on the model, after broughtUp() has made its
                     // calls.
                     w.model->editingServer = true;
                     w.model->serverDraft = "http://vesk.local";
                     w.model->serverError = "Use an https address.";
                   }),
      signInScreen("sign-in-opening", [](WelcomeWindow& w) { signingIn(w, false); }),
      signInScreen("sign-in-browser", [](WelcomeWindow& w) { signingIn(w, true); }),
      signInScreen("sign-in-setting-up", installing),
      signInScreen("sign-in-step-failed", [](WelcomeWindow& w) { pairingFailed(w, true); }),
      signInScreen("sign-in-step-failed-working",
                   [](WelcomeWindow& w) {
                     pairingFailed(w, true);
                     w.model->working = true;
                   }),
      signInScreen("sign-in-step-refused", [](WelcomeWindow& w) { pairingFailed(w, false); }),
      signInScreen("sign-in-done", [](WelcomeWindow& w) { finished(w, "ada-mac"); }),
      signInScreen("sign-in-done-unnamed", [](WelcomeWindow& w) { finished(w, std::nullopt); }),
  };
  return screens;
}

std::vector<NamedAppearance> appearances() {
  return {{"light", appkit::Appearance::light()}, {"dark", appkit::Appearance::dark()}};
}

ui::Size pictureSize(Screen::Kind kind) {
  switch (kind) {
    case Screen::Kind::about: return aboutSize;
    case Screen::Kind::settings: return settingsSize;
    case Screen::Kind::signIn: return ui::Size{WelcomeWindow::contentSize.width, WelcomeWindow::contentSize.height};
    // Leaves the switch for the return below, which gives 320 by 54 points, or 640 by 108 pixels
    // at scale 2.
    case Screen::Kind::menuHeader: break;
  }
  return ui::Size{menuWidth, menuHeaderHeight};
}

// Every kind other than About gets the Settings window, so callers must pass only those two kinds;
// picture() handles the others before it gets here.
std::shared_ptr<appkit::Window> screenWindow(const Screen& screen) {
  auto state = std::make_shared<AppState>();
  // The state is filled before the window is made, so that the window is sized for the texts it
  // will show.
  if (screen.setUp) screen.setUp(*state);
  // Sized with the pictures' own measurer, as the application sizes it with the system's.
  ui::ScopedTextMeasurer measurer(render::pangoMeasurer());
  // The window is made before `measurer` goes out of scope. A caller that lays it out again later
  // needs a measurer of its own.
  if (screen.kind == Screen::Kind::about) return AboutView::makeWindow(state);
  return kitWindow("Settings", settingsSize, SettingsView{state});
}

render::Picture picture(const Screen& screen, const appkit::Appearance& appearance, double scale) {
  // Comes before any view is built, so that each is made and drawn under the requested appearance.
  appkit::Application::shared().setEffectiveAppearance(appearance);
  if (screen.kind == Screen::Kind::signIn) return signInPicture(screen, scale);
  // The temporary window pointer lives until the end of this statement, which keeps the window
  // alive while it is drawn.
  if (screen.kind != Screen::Kind::menuHeader) return render::snapshotWindow(*screenWindow(screen), scale);
  auto state = std::make_shared<AppState>();
  if (screen.setUp) screen.setUp(*state);
  auto item = menuItem(MenuHeaderView{state}, menuHeaderHeight);
  return render::snapshotMenuItem(*item, scale);
}

std::string fileName(const Screen& screen, const NamedAppearance& appearance) {
  return screen.name + "-" + appearance.word + ".png";
}

}  // namespace vesk::screens
