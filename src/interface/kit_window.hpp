#pragma once

#include <memory>
#include <string>

#include "platform/appkit/menu.hpp"
#include "platform/appkit/window.hpp"
#include "platform/ui/view.hpp"

namespace vesk {

// A new utility window hosting `view`: titled (the title hidden, the title bar
// transparent), closable, content under the title bar, resizable only when
// asked, never miniaturizable, movable by its background, kept when closed, on
// the kit's background. Centred and not shown: the caller shows it.
std::shared_ptr<appkit::Window> kitWindow(const std::string& title, appkit::Size size, const ui::View& view,
                                          bool resizable = false);

// Makes `window`'s content as high as the view it hosts needs at the window's
// width below the title bar, and never lower than `minimum`, so that content
// which grows (a long message, a wrapped status) is never cut. The width stays.
void fitKitWindowHeight(appkit::Window& window, double minimum);

// A new menu item (no title, no action) whose view hosts `view`, 320 points
// wide and `height` high.
std::shared_ptr<appkit::MenuItem> menuItem(const ui::View& view, double height);

// The background kit windows draw: black in the dark appearance, else white.
const ui::Color& kitWindowBackground();

}  // namespace vesk
