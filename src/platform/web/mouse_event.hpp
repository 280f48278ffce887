#pragma once

#include <memory>
#include <optional>

#include "base/scoped_override.hpp"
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
// Fixed answers of the clock and the buttons; none asks the system.
struct InputState {
  std::optional<double> uptime;
  std::optional<unsigned> buttons;
};

// Tests: fixed answers for the scope, at first uptime 0 and no button held.
class ScopedInputState {
 public:
  ScopedInputState();
  void setUptime(double seconds);
  void setPressedMouseButtons(unsigned buttons);

 private:
  ScopedOverride<std::optional<InputState>> override_;
};
}  // namespace testing_only

}  // namespace vesk
