/*
 * Shows files in the file manager, or opens a folder when that fails, unless a replacement
 * revealer is set.
 */
#include "platform/appkit/workspace_reveal.hpp"

#include "base/file_manager.hpp"
#include "base/installed_applications.hpp"

namespace vesk::appkit {
namespace {

testing_only::ScopedRevealer::Revealer revealer;

void openFolderOf(const std::filesystem::path& file) { openWithDefaultApplication(fileURI(file.parent_path())); }

}  // namespace

void activateFileViewerSelecting(const std::vector<std::filesystem::path>& files) {
  if (revealer) {
    revealer(files);
    return;
  }
  // An empty list returns here, so front() below has an element to read.
  if (files.empty() || fileManagerShowItems(files)) return;
  openFolderOf(files.front());
}

namespace testing_only {

ScopedRevealer::ScopedRevealer(Revealer replacement) : override_(revealer, std::move(replacement)) {}

}  // namespace testing_only

}  // namespace vesk::appkit
