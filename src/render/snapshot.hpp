#pragma once

#include <memory>

#include "platform/appkit/menu.hpp"
#include "platform/appkit/window.hpp"
#include "platform/ui/text_measure.hpp"
#include "render/renderer.hpp"

namespace vesk::render {

// The measurer pictures are laid out with: Pango in the stand-in system font.
std::shared_ptr<const ui::TextMeasurer> pangoMeasurer();

// The behind-the-item colour of a menu, which draws its own material.
ui::RGBA menuBackground(const appkit::Appearance& appearance);

// What a window shows of its content view's declarative tree: the content
// rectangle on the window's background, laid out in the part the title bar
// leaves free (backgrounds that ignore the safe area reach under it), with the
// title-bar buttons over it (a close button, and the miniaturize and zoom
// buttons greyed when the style does not allow them). The window's hosting view
// is evaluated afresh in the window's appearance first.
Picture snapshotWindow(appkit::Window& window, double scale = 2);

// A window's content tree laid out as its picture lays it out (in points from the
// content's top-left corner), and that layout drawn on the window's background,
// without the title-bar buttons: what a live window shows under the desktop's own
// title bar. The Pango measurer is installed for both.
Box layoutWindowContent(const appkit::Window& window, const ui::HostNode& root);
void paintWindowContent(cairo_t* cr, const appkit::Window& window, const Box& box, const appkit::Appearance& appearance,
                        bool drawsFieldText = true);

// What a menu item with a hosted view shows: its view's frame on the menu's own
// background, in the appearance its hosting view evaluates with.
Picture snapshotMenuItem(const appkit::MenuItem& item, double scale = 2);

// Lays out an evaluated tree with the Pango measurer and draws it into `picture`.
void drawTree(Picture& picture, const ui::HostNode& root, const appkit::Appearance& appearance,
              ui::EdgeInsets safeArea = {});

// The part of a window's content that its title bar covers, as safe-area insets.
ui::EdgeInsets safeAreaOf(const appkit::Window& window);

}  // namespace vesk::render
