#pragma once

#include <filesystem>
#include <functional>

#include "base/scoped_override.hpp"

namespace vesk::LaunchServices {

// Registers an application bundle with the system's application database, as an
// update of an earlier registration when `update` is true. Linux keeps no such
// database, so this reports nothing and does nothing.
void registerURL(const std::filesystem::path& url, bool update);

namespace testing_only {
// Calls `recorder` with every registration while it exists.
class ScopedRegistrationRecorder {
 public:
  using Recorder = std::function<void(const std::filesystem::path&, bool update)>;
  explicit ScopedRegistrationRecorder(Recorder recorder);

 private:
  ScopedOverride<Recorder> override_;
};
}  // namespace testing_only

}  // namespace vesk::LaunchServices
