#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/scoped_override.hpp"
#include "platform/web/navigation.hpp"

namespace vesk {

class Download;

// What a download tells the object that saves it.
class DownloadDelegate {
 public:
  virtual ~DownloadDelegate();
  // The completion takes the file the engine writes to; none cancels the download.
  virtual void decideDestination(Download& download, const URLResponse& response, const std::string& suggestedFilename,
                                 std::function<void(std::optional<std::filesystem::path>)> completion) = 0;
  virtual void downloadDidFinish(Download& download) = 0;
  virtual void didFailWithError(Download& download, const NavigationError& error,
                                const std::optional<std::string>& resumeData) = 0;
};

// A navigation that became a download (the engine's WKDownload). Its identity
// is its address; it holds its delegate weakly.
class Download : public std::enable_shared_from_this<Download> {
 public:
  explicit Download(URLRequest originalRequest) : originalRequest_(std::move(originalRequest)) {}

  const URLRequest& originalRequest() const { return originalRequest_; }
  std::shared_ptr<DownloadDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<DownloadDelegate> delegate) { delegate_ = std::move(delegate); }

  // The engine's side (tests): the server's answer arrived with this suggested
  // name; the delegate chooses the file.
  void receive(const URLResponse& response, const std::string& suggestedFilename);
  // The bytes arrived: they are written to the chosen file, which must not exist
  // yet and is never reached through a link, and the delegate told; a write that
  // fails ends the download as failed.
  void finish(const std::string& bytes);
  void fail(const NavigationError& error, std::optional<std::string> resumeData = std::nullopt);

  const std::optional<std::filesystem::path>& destination() const { return destination_; }
  bool cancelled() const { return cancelled_; }

 private:
  URLRequest originalRequest_;
  std::weak_ptr<DownloadDelegate> delegate_;
  std::optional<std::filesystem::path> destination_;
  bool cancelled_ = false;
};

// The current user's Downloads folder as the system names it; none when it
// names none.
std::optional<std::filesystem::path> userDownloadsDirectory();

namespace testing_only {
// What tests put in place of the system's answer; inactive, the system answers.
struct DownloadsOverride {
  bool active = false;
  std::optional<std::filesystem::path> folder;
};

// Tests: the answer of userDownloadsDirectory() for the scope, never the real one.
class ScopedDownloadsDirectory {
 public:
  explicit ScopedDownloadsDirectory(std::optional<std::filesystem::path> folder);

 private:
  ScopedOverride<DownloadsOverride> override_;
};
}  // namespace testing_only

}  // namespace vesk
