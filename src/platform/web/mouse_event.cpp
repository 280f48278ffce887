#include "platform/web/mouse_event.hpp"

#include <time.h>

namespace vesk {
namespace {

struct Fixed {
  std::optional<double> uptime;
  std::optional<unsigned> buttons;
};

std::optional<Fixed>& fixed() {
  static std::optional<Fixed> state;
  return state;
}

}  // namespace

double systemUptime() {
  if (fixed() && fixed()->uptime) return *fixed()->uptime;
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

unsigned pressedMouseButtons() {
  if (fixed() && fixed()->buttons) return *fixed()->buttons;
  // A headless system has no pointer, so nothing is ever held.
  return 0;
}

namespace testing_only {

ScopedInputState::ScopedInputState() { fixed() = Fixed{0.0, 0u}; }
ScopedInputState::~ScopedInputState() { fixed().reset(); }
void ScopedInputState::setUptime(double seconds) { fixed()->uptime = seconds; }
void ScopedInputState::setPressedMouseButtons(unsigned buttons) { fixed()->buttons = buttons; }

}  // namespace testing_only

}  // namespace vesk
