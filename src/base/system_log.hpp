#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/scoped_override.hpp"

namespace vesk {

// One line to the system log, "Vesk: " followed by the message. Never carries
// credentials: callers pass only what may be read by anyone on this machine.
void systemLog(std::string_view message);

namespace testing_only {

// While one exists, lines go to the latest one's sink instead of the system log
// (the tests' capture: testing/system_log_capture.hpp).
class ScopedSystemLogSink {
 public:
  using Sink = std::function<void(std::string line)>;
  explicit ScopedSystemLogSink(Sink sink);

 private:
  ScopedOverride<Sink> sink_;
};

}  // namespace testing_only
}  // namespace vesk
