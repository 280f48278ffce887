#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/system_log.hpp"

namespace vesk::testing_only {

// While one exists, lines go to the latest one instead of the system log.
class ScopedSystemLogCapture {
 public:
  ScopedSystemLogCapture();
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;  // before sink_: it outlives the time it is in place
  ScopedSystemLogSink sink_;
};

}  // namespace vesk::testing_only
