/*
 * Sends each prefixed line either to the registered capture or to syslog. The capture pointer and
 * the captured lines share one mutex, so a capture can't be withdrawn while a line is being stored
 * in it.
 */
#include "base/system_log.hpp"

#include <syslog.h>

#include <mutex>

namespace vesk {
namespace {

std::mutex captureMutex;
testing_only::ScopedSystemLogCapture* capture = nullptr;

}  // namespace

void systemLog(std::string_view message) {
  std::string line = "Vesk: " + std::string(message);
  {
    std::lock_guard lock(captureMutex);
    if (capture) {
      capture->lines_.push_back(std::move(line));
      return;
    }
  }
  // The fixed format keeps percent signs in the message from being read as conversions.
  syslog(LOG_USER | LOG_NOTICE, "%s", line.c_str());
}

namespace testing_only {

ScopedSystemLogCapture::ScopedSystemLogCapture() : capture_(capture, this, captureMutex) {}

std::vector<std::string> ScopedSystemLogCapture::lines() const {
  std::lock_guard lock(captureMutex);
  return lines_;
}

}  // namespace testing_only
}  // namespace vesk
