/*
 * Forwards showing and closing to the held window, doing nothing without one. Closing keeps the
 * window, so it can be shown again.
 */
#include "platform/appkit/window_controller.hpp"

namespace vesk::appkit {

WindowController::WindowController(std::shared_ptr<Window> window) : window_(std::move(window)) {}

WindowController::~WindowController() = default;

void WindowController::showWindow() {
  if (window_) window_->makeKeyAndOrderFront();
}

void WindowController::close() {
  if (window_) window_->close();
}

}  // namespace vesk::appkit
