/*
 * Routes each reveal call to the innermost live recorder, or to the desktop when there is none.
 */
#include "platform/appkit/workspace_reveal.hpp"

#include "base/file_manager.hpp"
#include "base/installed_applications.hpp"

namespace vesk::appkit {
namespace {

RecordingReveal* recorder = nullptr;

void openFolderOf(const std::filesystem::path& file) { openWithDefaultApplication(fileURI(file.parent_path())); }

}  // namespace

void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files) {
  if (recorder) {
    recorder->revealed_.push_back(files);
    return;
  }
  // An empty list stops here, so front() below has an element.
  if (files.empty() || fileManagerShowItems(files)) return;
  openFolderOf(files.front());
}

// Recorders nest like a stack, so they must be destroyed in the reverse order of their creation.
RecordingReveal::RecordingReveal() : previous_(recorder) { recorder = this; }

RecordingReveal::~RecordingReveal() { recorder = previous_; }

}  // namespace vesk::appkit
