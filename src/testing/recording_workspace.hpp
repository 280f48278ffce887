#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/appkit/workspace.hpp"
#include "platform/appkit/workspace_reveal.hpp"

namespace vesk::appkit {

// Records what the workspace was asked to open, for its scope.
class RecordingWorkspace {
 public:
  RecordingWorkspace();
  const std::vector<std::string>& opened() const { return opened_; }

 private:
  std::vector<std::string> opened_;  // before opener_: it outlives the time it is in place
  testing_only::ScopedOpener opener_;
};

// Records what was revealed, for its scope, instead of asking the system.
class RecordingReveal {
 public:
  RecordingReveal();
  // One entry per call, the files in order.
  const std::vector<std::vector<std::filesystem::path>>& revealed() const { return revealed_; }

 private:
  std::vector<std::vector<std::filesystem::path>> revealed_;  // before revealer_, as above
  testing_only::ScopedRevealer revealer_;
};

}  // namespace vesk::appkit
