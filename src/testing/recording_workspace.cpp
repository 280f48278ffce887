/*
 * Installs callbacks that store each URL or list of files in the recorder itself, reached through
 * the captured pointer.
 */
#include "testing/recording_workspace.hpp"

namespace vesk::appkit {

RecordingWorkspace::RecordingWorkspace()
    : opener_([this](const std::string& url) {
        opened_.push_back(url);
        return true;
      }) {}

RecordingReveal::RecordingReveal()
    : revealer_([this](const std::vector<std::filesystem::path>& files) { revealed_.push_back(files); }) {}

}  // namespace vesk::appkit
