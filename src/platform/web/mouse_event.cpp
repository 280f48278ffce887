/*
 * Answers system uptime and held mouse buttons from a shared override where one is set, otherwise
 * from the boot clock and a constant zero. ScopedInputState fills that override, and its setters
 * write through it, so they rely on it still being set.
 */
#include "platform/web/mouse_event.hpp"

#include <time.h>

namespace vesk {
namespace {

std::optional<testing_only::InputState>& fixed() {
  static std::optional<testing_only::InputState> state;
  return state;
}

}  // namespace

double systemUptime() {
  if (fixed() && fixed()->uptime) return *fixed()->uptime;
  timespec now{};
  // This clock also counts time spent suspended. 5 s and 250000000 ns give 5.25.
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

unsigned pressedMouseButtons() {
  if (fixed() && fixed()->buttons) return *fixed()->buttons;
  // A headless system has no pointer, so nothing is ever held.
  return 0;
}

namespace testing_only {

ScopedInputState::ScopedInputState() : override_(fixed(), InputState{0.0, 0u}) {}
void ScopedInputState::setUptime(double seconds) { fixed()->uptime = seconds; }
void ScopedInputState::setPressedMouseButtons(unsigned buttons) { fixed()->buttons = buttons; }

}  // namespace testing_only

}  // namespace vesk
