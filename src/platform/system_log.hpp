#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// One line to the system log, "Vesk: " followed by the message. Never carries
// credentials: callers pass only what may be read by anyone on this machine.
void systemLog(std::string_view message);

namespace testing_only {

// While one exists, lines go to the latest one instead of the system log.
class ScopedSystemLogCapture {
 public:
  ScopedSystemLogCapture();
  ~ScopedSystemLogCapture();
  ScopedSystemLogCapture(const ScopedSystemLogCapture&) = delete;
  ScopedSystemLogCapture& operator=(const ScopedSystemLogCapture&) = delete;
  std::vector<std::string> lines() const;

 private:
  friend void vesk::systemLog(std::string_view message);
  std::vector<std::string> lines_;
  ScopedSystemLogCapture* previous_;
};

}  // namespace testing_only
}  // namespace vesk
