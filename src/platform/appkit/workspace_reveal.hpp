#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "base/scoped_override.hpp"

namespace vesk::appkit {

// The workspace's "show in the file viewer, selected" (activating the file
// viewer with these files selected). On Linux it asks the desktop's file
// manager over D-Bus to show the items, else opens the folder that holds the
// first one; tests put a recorder in its place.
void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files);

namespace testing_only {

// Hands every reveal to `revealer` instead of the system for its scope (tests),
// and puts back the one before it after.
class ScopedRevealer {
 public:
  using Revealer = std::function<void(const std::vector<std::filesystem::path>& files)>;
  explicit ScopedRevealer(Revealer revealer);

 private:
  ScopedOverride<Revealer> override_;
};

}  // namespace testing_only
}  // namespace vesk::appkit
