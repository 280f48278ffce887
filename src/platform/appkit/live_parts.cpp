/*
 * Each factory looks up its entry point with VESK_LIVE_ENTRY and calls it only if the lookup gives
 * one. Otherwise it answers null, which callers such as Window::make take as running headless. The
 * interfaces' destructors are defined here too.
 */
#include "platform/appkit/live_parts.hpp"

#include "base/live_module.hpp"

namespace vesk::appkit {

LiveWindow::~LiveWindow() = default;
LiveAlerts::~LiveAlerts() = default;
LiveStatusItem::~LiveStatusItem() = default;
LiveApplication::~LiveApplication() = default;

LiveWindow* makeLiveWindow(Window& window) {
  auto make = VESK_LIVE_ENTRY(vesk_live_window);
  return make ? make(&window) : nullptr;
}

LiveAlerts* liveAlerts() {
  auto alerts = VESK_LIVE_ENTRY(vesk_live_alerts);
  return alerts ? alerts() : nullptr;
}

LiveStatusItem* makeLiveStatusItem(StatusItem& item) {
  auto make = VESK_LIVE_ENTRY(vesk_live_status_item);
  return make ? make(&item) : nullptr;
}

LiveApplication* liveApplication() {
  auto application = VESK_LIVE_ENTRY(vesk_live_application);
  return application ? application() : nullptr;
}

}  // namespace vesk::appkit
