#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/scoped_override.hpp"

namespace vesk {

// One line to the system log, "Vesk: " followed by the message. Never carries
// credentials: callers pass only what may be read by anyone on this machine.
void systemLog(std::string_view message);

namespace testing_only {

// While one exists, lines go to the latest one instead of the system log.
class ScopedSystemLogCapture {
 public:
  ScopedSystemLogCapture();
  std::vector<std::string> lines() const;

 private:
  friend void vesk::systemLog(std::string_view message);
  std::vector<std::string> lines_;  // before capture_: it outlives the time it is in place
  ScopedOverride<ScopedSystemLogCapture*> capture_;
};

}  // namespace testing_only
}  // namespace vesk
