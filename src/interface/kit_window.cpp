/*
 * Creates utility windows and menu items that host a view, and fits such a window's height to its
 * content. kitWindow installs a HostingView as the content view, and fitKitWindowHeight finds it
 * there again by a cast. Nothing here watches the view, so the fit has to be called again after
 * its content changes.
 */
#include "interface/kit_window.hpp"

#include <algorithm>
#include <cmath>

#include "interface/kit.hpp"
#include "platform/render/layout.hpp"
#include "platform/ui/hosting_view.hpp"

namespace vesk {

const ui::Color& kitWindowBackground() {
  // One colour object serves every caller; the function picks the value for the appearance it is
  // given, and gives white when neither name matches.
  static const ui::Color color = ui::Color::dynamic("kitWindowBackground", [](const appkit::Appearance& appearance) {
    auto match = appearance.bestMatch({appkit::Appearance::aqua, appkit::Appearance::darkAqua});
    return match == appkit::Appearance::darkAqua ? ui::RGBA{0, 0, 0, 1} : ui::RGBA{1, 1, 1, 1};
  });
  return color;
}

std::shared_ptr<appkit::Window> kitWindow(const std::string& title, appkit::Size size, const ui::View& view,
                                          bool resizable) {
  std::uint64_t mask = appkit::StyleMask::titled | appkit::StyleMask::closable | appkit::StyleMask::fullSizeContentView;
  if (resizable) mask |= appkit::StyleMask::resizable;
  auto window = appkit::Window::make(appkit::Rect{{0, 0}, size}, mask, appkit::BackingStore::buffered, false);
  window->setTitle(title);
  window->setTitleVisibility(appkit::TitleVisibility::hidden);
  window->setTitlebarAppearsTransparent(true);
  window->setMovableByWindowBackground(true);
  // The caller holds the window through a shared_ptr, so closing must not release it.
  window->setReleasedWhenClosed(false);
  window->setBackgroundColor(kitWindowBackground());

  ui::mod::Frame fill;
  fill.maxWidth = ui::infinity;
  fill.maxHeight = ui::infinity;
  // Filling the window first makes the background cover all of it; ignoring the safe area carries
  // it under the transparent title bar.
  ui::View hosted = view.frame(fill).background(ui::rectangle().fill(Kit::background()).ignoresSafeArea());
  window->setContentView(std::make_shared<ui::HostingView>(hosted));
  window->center();
  return window;
}

void fitKitWindowHeight(appkit::Window& window, double minimum) {
  // A window whose content view is not a HostingView is left as it is.
  auto hosting = std::dynamic_pointer_cast<ui::HostingView>(window.contentView());
  if (!hosting) return;
  // Brings the hosted view up to date first, since the measurement below reads its current root.
  hosting->host().update();
  appkit::Rect content = window.contentRect();
  // Content reaches under the title bar, so the bar's height is added to what the view needs. With
  // a content height of 400, a layout height of 372 and a view needing 410.2, 410.2 + 28 rounds up
  // to 439.
  double titleBar = content.size.height - window.contentLayoutRect().size.height;
  render::Proposal ideal{content.size.width, std::nullopt};
  double needed = std::ceil(render::sizeThatFits(hosting->host().root(), ideal).height + titleBar);
  double height = std::max(minimum, needed);
  if (height != content.size.height) window.setContentSize(appkit::Size{content.size.width, height});
}

std::shared_ptr<appkit::MenuItem> menuItem(const ui::View& view, double height) {
  auto item = std::make_shared<appkit::MenuItem>();
  auto hosting = std::make_shared<ui::HostingView>(view);
  hosting->setFrame(appkit::makeRect(0, 0, 320, height));
  item->setView(hosting);
  return item;
}

}  // namespace vesk
