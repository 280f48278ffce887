/*
 * Ties a Host to AppKit: each evaluation asks for the appearance anew, so an appearance change
 * only has to trigger one, and resigning focus clears the host's focus.
 */
#include "platform/ui/hosting_view.hpp"

#include "platform/appkit/application.hpp"

namespace vesk::ui {

HostingView::HostingView(ui::View root) : host_(std::move(root), appkit::Application::shared().effectiveAppearance()) {
  host_.setAppearanceProvider([this] {
    auto window = this->window();
    return window ? window->effectiveAppearance() : appkit::Application::shared().effectiveAppearance();
  });
}

void HostingView::effectiveAppearanceChanged() { host_.update(); }

void HostingView::resignFocus() { host_.clearFocus(); }

}  // namespace vesk::ui
