#pragma once

#include <memory>
#include <optional>

#include "platform/appkit/window.hpp"
#include "platform/drawing/geometry.hpp"

namespace vesk {

// A mouse-down as a view receives it (AppKit's NSEvent, the part a press uses).
struct MouseEvent {
  appkit::Point locationInWindow;  // window coordinates, growing upwards
  int clickCount = 1;
  double timestamp = 0;  // seconds of system uptime
  std::weak_ptr<appkit::Window> window;
};

// Seconds since the system started, the clock of event time stamps.
double systemUptime();
// The mouse buttons held now, bit 0 the primary one.
unsigned pressedMouseButtons();

namespace testing_only {
// Tests: fixed answers for the scope.
class ScopedInputState {
 public:
  ScopedInputState();
  ~ScopedInputState();
  ScopedInputState(const ScopedInputState&) = delete;
  ScopedInputState& operator=(const ScopedInputState&) = delete;
  void setUptime(double seconds);
  void setPressedMouseButtons(unsigned buttons);
};
}  // namespace testing_only

}  // namespace vesk
