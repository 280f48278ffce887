/*
 * Hands each registration to a replaceable callback under one shared mutex, and does nothing while
 * no callback is set.
 */
#include "platform/launchservices.hpp"

#include <mutex>

namespace vesk::LaunchServices {
namespace {

std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(const std::filesystem::path&, bool)>& recorder() {
  static std::function<void(const std::filesystem::path&, bool)> fn;
  return fn;
}

}  // namespace

void registerURL(const std::filesystem::path& url, bool update) {
  // The callback runs with the mutex held, so it must not register anything itself.
  std::lock_guard guard(lock());
  if (recorder()) recorder()(url, update);
}

namespace testing_only {
ScopedRegistrationRecorder::ScopedRegistrationRecorder(Recorder fn) : override_(recorder(), std::move(fn), lock()) {}
}  // namespace testing_only

}  // namespace vesk::LaunchServices
