#include "platform/web/download.hpp"

#include <glib.h>

#include <fstream>

namespace vesk {
namespace {

struct Override {
  bool active = false;
  std::optional<std::filesystem::path> folder;
};

Override& downloadsOverride() {
  static Override value;
  return value;
}

}  // namespace

DownloadDelegate::~DownloadDelegate() = default;

void Download::receive(const URLResponse& response, const std::string& suggestedFilename) {
  auto self = shared_from_this();
  auto delegate = delegate_.lock();
  if (!delegate) {
    cancelled_ = true;
    return;
  }
  delegate->decideDestination(*this, response, suggestedFilename,
                              [self](std::optional<std::filesystem::path> destination) {
                                self->destination_ = std::move(destination);
                                if (!self->destination_) self->cancelled_ = true;
                              });
}

void Download::finish(const std::string& bytes) {
  auto self = shared_from_this();
  if (!destination_) return;
  std::ofstream(*destination_, std::ios::binary) << bytes;
  if (auto delegate = delegate_.lock()) delegate->downloadDidFinish(*this);
}

void Download::fail(const NavigationError& error, std::optional<std::string> resumeData) {
  auto self = shared_from_this();
  if (auto delegate = delegate_.lock()) delegate->didFailWithError(*this, error, resumeData);
}

std::optional<std::filesystem::path> userDownloadsDirectory() {
  if (downloadsOverride().active) return downloadsOverride().folder;
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!folder || !*folder) return std::nullopt;
  return std::filesystem::path(folder);
}

namespace testing_only {

ScopedDownloadsDirectory::ScopedDownloadsDirectory(std::optional<std::filesystem::path> folder) {
  downloadsOverride() = Override{true, std::move(folder)};
}

ScopedDownloadsDirectory::~ScopedDownloadsDirectory() { downloadsOverride() = Override{}; }

}  // namespace testing_only

}  // namespace vesk
