#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace vesk::appkit {

// The workspace's "show in the file viewer, selected" (activating the file
// viewer with these files selected). On Linux it asks the desktop's file
// manager over D-Bus to show the items, else opens the folder that holds the
// first one; tests put a recorder in its place.
void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files);

// Records what was revealed, for its scope, instead of asking the system.
class RecordingReveal {
 public:
  RecordingReveal();
  ~RecordingReveal();
  RecordingReveal(const RecordingReveal&) = delete;
  RecordingReveal& operator=(const RecordingReveal&) = delete;
  // One entry per call, the files in order.
  const std::vector<std::vector<std::filesystem::path>>& revealed() const { return revealed_; }

 private:
  std::vector<std::vector<std::filesystem::path>> revealed_;
  RecordingReveal* previous_;
  friend void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files);
};

}  // namespace vesk::appkit
