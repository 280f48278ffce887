#include "screens/scenes.hpp"

#include "interface/about_view.hpp"
#include "interface/kit_window.hpp"
#include "interface/menu_header_view.hpp"
#include "interface/settings_view.hpp"
#include "platform/appkit/application.hpp"
#include "render/snapshot.hpp"

namespace vesk::screens {
namespace {

// The window sizes and the header's height, as the application shell makes them.
constexpr ui::Size aboutSize{420, 470};
constexpr ui::Size settingsSize{480, 620};
constexpr double menuHeaderHeight = 54;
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

}  // namespace

const std::vector<Screen>& allScreens() {
  static const std::vector<Screen> screens = {
      {"about", Screen::Kind::about, signedInServer},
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
  };
  return screens;
}

std::vector<NamedAppearance> appearances() {
  return {{"light", appkit::Appearance::light()}, {"dark", appkit::Appearance::dark()}};
}

ui::Size pictureSize(Screen::Kind kind) {
  switch (kind) {
    case Screen::Kind::about:
      return aboutSize;
    case Screen::Kind::settings:
      return settingsSize;
    case Screen::Kind::menuHeader:
      break;
  }
  return ui::Size{menuWidth, menuHeaderHeight};
}

render::Picture picture(const Screen& screen, const appkit::Appearance& appearance, double scale) {
  appkit::Application::shared().setEffectiveAppearance(appearance);
  auto state = std::make_shared<AppState>();
  if (screen.setUp) screen.setUp(*state);
  switch (screen.kind) {
    case Screen::Kind::about: {
      auto window = kitWindow("About Vesk", aboutSize, AboutView{state});
      return render::snapshotWindow(*window, scale);
    }
    case Screen::Kind::settings: {
      auto window = kitWindow("Settings", settingsSize, SettingsView{state});
      return render::snapshotWindow(*window, scale);
    }
    case Screen::Kind::menuHeader:
      break;
  }
  auto item = menuItem(MenuHeaderView{state}, menuHeaderHeight);
  return render::snapshotMenuItem(*item, scale);
}

std::string fileName(const Screen& screen, const NamedAppearance& appearance) {
  return screen.name + "-" + appearance.word + ".png";
}

}  // namespace vesk::screens
