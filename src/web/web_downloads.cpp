#include "web/web_downloads.hpp"

#include <system_error>

#include "platform/appkit/alert.hpp"
#include "platform/appkit/workspace_reveal.hpp"
#include "platform/web/download.hpp"
#include "web/web_window.hpp"

namespace vesk {
namespace {

bool taken(const std::filesystem::path& path, const std::set<std::filesystem::path>& reserved) {
  if (reserved.contains(path)) return true;
  std::error_code ignored;
  // A dangling link counts as taken too: the file would be written through it.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Control characters: C0, DEL, and C1 (written in UTF-8 as C2 80 to C2 9F).
std::string withoutControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    bool c1 = byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (byte < 0x20 || byte == 0x7F || c1) {
      out += '_';
      if (c1) ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::string downloadName(const std::string& suggestedFilename) {
  std::string name = suggestedFilename;
  while (!name.empty() && name.back() == '/') name.pop_back();
  auto slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  name = withoutControls(name);
  name.erase(0, name.find_first_not_of('.'));
  auto last = name.find_last_not_of(". ");
  name.erase(last == std::string::npos ? 0 : last + 1);
  return name.empty() ? "download" : name;
}

std::optional<std::filesystem::path> freeDownloadPath(const std::filesystem::path& folder, const std::string& name,
                                                      const std::set<std::filesystem::path>& reserved) {
  std::filesystem::path destination = folder / name;
  if (!taken(destination, reserved)) return destination;
  auto dot = name.rfind('.');
  bool hasExtension = dot != std::string::npos && dot > 0;
  std::string base = hasExtension ? name.substr(0, dot) : name;
  std::string extension = hasExtension ? name.substr(dot + 1) : "";
  for (int n = 2; n <= MAX_DOWNLOAD_NUMBER; ++n) {
    std::string next = base + " " + std::to_string(n);
    if (!extension.empty()) next += "." + extension;
    destination = folder / next;
    if (!taken(destination, reserved)) return destination;
  }
  return std::nullopt;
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
  std::set<std::filesystem::path> running;
  for (const auto& [other, path] : downloads) running.insert(path);
  std::string name = downloadName(suggestedFilename);
  auto destination = freeDownloadPath(folder, name, running);
  if (!destination) {
    completion(std::nullopt);
    showDownloadFailure("there's no free name for " + name + " in " + folder.filename().string());
    return;
  }
  downloads[&download] = *destination;
  completion(*destination);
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
  showDownloadFailure(error.localizedDescription);
}

void WebWindow::showDownloadFailure(const std::string& description) {
  auto shown = window();
  if (!shown) return;
  auto alert = appkit::Alert::make();
  alert->setAlertStyle(appkit::AlertStyle::warning);
  alert->setMessageText("The download didn't finish");
  alert->setInformativeText(description);
  alert->beginSheetModal(shown, {});
}

}  // namespace vesk
