#include "web/web_downloads.hpp"

#include <system_error>

#include "platform/appkit/alert.hpp"
#include "platform/appkit/workspace_reveal.hpp"
#include "platform/web/download.hpp"
#include "web/web_window.hpp"

namespace vesk {
namespace {

bool taken(const std::filesystem::path& path) {
  std::error_code ignored;
  // A dangling link counts as taken too: the file would be written through it.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace

std::string downloadName(const std::string& suggestedFilename) {
  std::string name = suggestedFilename;
  while (!name.empty() && name.back() == '/') name.pop_back();
  auto slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::filesystem::path freeDownloadPath(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::path destination = folder / name;
  if (!taken(destination)) return destination;
  auto dot = name.rfind('.');
  bool hasExtension = dot != std::string::npos && dot > 0;
  std::string base = hasExtension ? name.substr(0, dot) : name;
  std::string extension = hasExtension ? name.substr(dot + 1) : "";
  for (int n = 2;; ++n) {
    std::string next = base + " " + std::to_string(n);
    if (!extension.empty()) next += "." + extension;
    destination = folder / next;
    if (!taken(destination)) return destination;
  }
}

std::filesystem::path WebWindow::downloadsFolder() const {
  return userDownloadsDirectory().value_or(core.paths.home / "Downloads");
}

void WebWindow::navigationActionDidBecome(WebView&, const NavigationAction&, const std::shared_ptr<Download>& download) {
  download->setDelegate(std::weak_ptr<WebWindow>(weak_from_this()));
}

void WebWindow::navigationResponseDidBecome(WebView&, const NavigationResponse&,
                                            const std::shared_ptr<Download>& download) {
  download->setDelegate(std::weak_ptr<WebWindow>(weak_from_this()));
}

void WebWindow::decideDestination(Download& download, const URLResponse&, const std::string& suggestedFilename,
                                  std::function<void(std::optional<std::filesystem::path>)> completion) {
  std::filesystem::path folder = downloadsFolder();
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::filesystem::path destination = freeDownloadPath(folder, downloadName(suggestedFilename));
  downloads[&download] = destination;
  completion(destination);
}

void WebWindow::downloadDidFinish(Download& download) {
  auto found = downloads.find(&download);
  if (found == downloads.end()) return;
  std::filesystem::path destination = found->second;
  downloads.erase(found);
  appkit::activateFileViewerSelecting({destination});
}

void WebWindow::didFailWithError(Download& download, const NavigationError& error, const std::optional<std::string>&) {
  downloads.erase(&download);
  auto shown = window();
  if (!shown) return;
  auto alert = appkit::Alert::make();
  alert->setAlertStyle(appkit::AlertStyle::warning);
  alert->setMessageText("The download didn't finish");
  alert->setInformativeText(error.localizedDescription);
  alert->beginSheetModal(shown, {});
}

}  // namespace vesk
