#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "interface/app_state.hpp"
#include "interface/welcome_window.hpp"
#include "platform/drawing/appearance.hpp"
#include "render/renderer.hpp"

namespace vesk::screens {

// One picture of the interface: a window or the status-menu header over an
// application state set up for it, or the sign-in window moved to one of its
// phases through its controller.
struct Screen {
  enum class Kind { about, settings, menuHeader, signIn };
  std::string name;
  Kind kind;
  std::function<void(AppState&)> setUp;
  std::function<void(WelcomeWindow&)> signIn = nullptr;
};

// Every screen that exists, in the order the pictures are made.
const std::vector<Screen>& allScreens();

// The two appearances every screen is drawn in, with the word that names them.
struct NamedAppearance {
  std::string word;
  appkit::Appearance appearance;
};
std::vector<NamedAppearance> appearances();

// The size in points that the screen's picture covers: the window's content, or
// the menu item's view. The About window's is its least: it grows with its content.
ui::Size pictureSize(Screen::Kind kind);

// Draws a screen as the application shows it, in `appearance` (which it makes
// the application's appearance, as a switch of the system's would).
render::Picture picture(const Screen& screen, const appkit::Appearance& appearance, double scale = 2);

// The window an About or Settings screen is drawn from, made and sized as the
// application makes it.
std::shared_ptr<appkit::Window> screenWindow(const Screen& screen);

// "about-light.png".
std::string fileName(const Screen& screen, const NamedAppearance& appearance);

}  // namespace vesk::screens
