/*
 * Collects log lines under a mutex and hands them out as a copy, which the caller reads without
 * the lock.
 */
#include "testing/system_log_capture.hpp"

#include <utility>

namespace vesk::testing_only {

ScopedSystemLogCapture::ScopedSystemLogCapture()
    : sink_([this](std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
      }) {}

std::vector<std::string> ScopedSystemLogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

}  // namespace vesk::testing_only
