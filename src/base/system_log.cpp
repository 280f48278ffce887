/*
 * Prefixes each message and sends it to the replacement sink if one is set, else to syslog.
 */
#include "base/system_log.hpp"

#include <syslog.h>

#include <mutex>

namespace vesk {
namespace {

std::mutex sinkMutex;
testing_only::ScopedSystemLogSink::Sink sink;

}  // namespace

void systemLog(std::string_view message) {
  std::string line = "Vesk: " + std::string(message);
  {
    std::lock_guard lock(sinkMutex);
    if (sink) {
      sink(std::move(line));
      return;
    }
  }
  // The fixed "%s" keeps percent signs in a message from being read as format directives.
  syslog(LOG_USER | LOG_NOTICE, "%s", line.c_str());
}

namespace testing_only {

ScopedSystemLogSink::ScopedSystemLogSink(Sink replacement) : sink_(sink, std::move(replacement), sinkMutex) {}

}  // namespace testing_only
}  // namespace vesk
