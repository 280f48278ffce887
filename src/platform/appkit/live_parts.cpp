/*
 * Looks up the live desktop module's factory functions by name, so the appkit code gets null and
 * stays headless when a symbol is not found.
 */
#include "platform/appkit/live_parts.hpp"

#include "base/live_module.hpp"

namespace vesk::appkit {
namespace {

template <class Result, class... Args>
Result call(const char* name, Args... args) {
  // The cast is unchecked: the exported function must take and return exactly the types given at
  // the call below. Result has to be a pointer, as null stands for a missing function.
  auto* function = reinterpret_cast<Result (*)(Args...)>(live::symbol(name));
  return function ? function(args...) : nullptr;
}

}  // namespace

LiveWindow::~LiveWindow() = default;
LiveAlerts::~LiveAlerts() = default;
LiveStatusItem::~LiveStatusItem() = default;
LiveApplication::~LiveApplication() = default;

LiveWindow* makeLiveWindow(Window& window) { return call<LiveWindow*>("vesk_live_window", &window); }

LiveAlerts* liveAlerts() { return call<LiveAlerts*>("vesk_live_alerts"); }

LiveStatusItem* makeLiveStatusItem(StatusItem& item) {
  return call<LiveStatusItem*>("vesk_live_status_item", &item);
}

LiveApplication* liveApplication() { return call<LiveApplication*>("vesk_live_application"); }

}  // namespace vesk::appkit
