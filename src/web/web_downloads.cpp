/*
 * Picks a destination for each download, shows the finished file in the file viewer and reports
 * failures on a sheet. running_ maps a download's address to its path from decideDestination until
 * the finish or failure callback removes it, so that entry ties the three callbacks together.
 */
#include "web/web_downloads.hpp"

#include <set>
#include <system_error>

#include "platform/appkit/alert.hpp"
#include "platform/appkit/workspace_reveal.hpp"
#include "web/download_names.hpp"

namespace vesk {

WebDownloads::WebDownloads(std::filesystem::path home, std::weak_ptr<appkit::Window> window)
    : home_(std::move(home)), window_(std::move(window)) {}

std::filesystem::path WebDownloads::downloadsFolder() const {
  return userDownloadsDirectory().value_or(home_ / "Downloads");
}

void WebDownloads::decideDestination(Download& download, const std::string& suggestedFilename,
                                     std::function<void(std::optional<std::filesystem::path>)> completion) {
  std::filesystem::path folder = downloadsFolder();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::set<std::filesystem::path> reserved;
  // Paths promised to running downloads are reserved, since their files may not exist on disk yet.
  for (const auto& [other, path] : running_) reserved.insert(path);
  std::string name = downloadName(suggestedFilename);
  auto destination = freeDownloadPath(folder, name, reserved);
  if (!destination) {
    completion(std::nullopt);
    showDownloadFailure("there's no free name for " + name + " in " + folder.filename().string());
    return;
  }
  // Recorded before completion runs, so that a callback it triggers already finds the entry.
  running_[&download] = *destination;
  completion(*destination);
}

void WebDownloads::downloadDidFinish(Download& download) {
  auto found = running_.find(&download);
  if (found == running_.end()) return;
  // Copied first, because erase destroys the stored path.
  std::filesystem::path destination = found->second;
  running_.erase(found);
  appkit::activateFileViewerSelecting({destination});
}

// The engine's sentence names the whole path; the sheet names only the file.
void WebDownloads::didFailWithError(Download& download, const NavigationError& error) {
  std::string description = error.localizedDescription;
  auto found = running_.find(&download);
  if (found != running_.end()) {
    std::string folder = found->second.parent_path().string() + "/";
    // With the folder "/Users/me/Downloads/", "/Users/me/Downloads/a.pdf is locked" becomes "a.pdf
    // is locked". The search resumes at the same position because the text has moved up to it.
    for (auto at = description.find(folder); at != std::string::npos; at = description.find(folder, at)) {
      description.erase(at, folder.size());
    }
    running_.erase(found);
  }
  showDownloadFailure(description);
}

void WebDownloads::showDownloadFailure(const std::string& description) {
  auto shown = window_.lock();
  // Without its window the failure goes unshown, as there is nothing to attach the sheet to.
  if (!shown) return;
  auto alert = appkit::Alert::make();
  alert->setAlertStyle(appkit::AlertStyle::warning);
  alert->setMessageText("The download didn't finish");
  alert->setInformativeText(description);
  alert->beginSheetModal(shown, {});
}

}  // namespace vesk
