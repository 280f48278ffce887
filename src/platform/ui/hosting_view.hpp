#pragma once

#include "platform/appkit/view.hpp"
#include "platform/ui/host.hpp"

namespace vesk::ui {

// An AppKit view that shows a declarative view tree (AppKit's hosting view).
// It draws in its window's appearance, or the application's outside a window,
// follows appearance switches, and drops control focus when its window takes
// the first responder itself.
class HostingView : public appkit::View {
 public:
  explicit HostingView(ui::View root);

  Host& host() { return host_; }
  const Host& host() const { return host_; }

  void effectiveAppearanceChanged() override;
  void resignFocus() override;

 private:
  Host host_;
};

}  // namespace vesk::ui
