#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/window.hpp"
#include "platform/web/download.hpp"
#include "platform/web/navigation.hpp"

namespace vesk {

// The web window's downloads: each one's destination, under a free name in the
// Downloads folder, kept until it finishes (the file is shown in the file
// viewer) or fails (a sheet on the window says why). Main queue only.
class WebDownloads {
 public:
  // `home` is the person's home, whose "Downloads" folder stands in when the
  // system names none; failures are shown on `window` while it exists.
  WebDownloads(std::filesystem::path home, std::weak_ptr<appkit::Window> window);

  // The Downloads folder the window saves into.
  std::filesystem::path downloadsFolder() const;
  void decideDestination(Download& download, const std::string& suggestedFilename,
                         std::function<void(std::optional<std::filesystem::path>)> completion);
  void downloadDidFinish(Download& download);
  void didFailWithError(Download& download, const NavigationError& error);
  // The sheet of a download that did not finish, with the reason.
  void showDownloadFailure(const std::string& description);

  // The destinations of the running downloads.
  const std::map<const Download*, std::filesystem::path>& running() const { return running_; }

 private:
  const std::filesystem::path home_;
  const std::weak_ptr<appkit::Window> window_;
  std::map<const Download*, std::filesystem::path> running_;
};

}  // namespace vesk
