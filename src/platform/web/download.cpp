/*
 * Takes a download from the server's answer to a file on disk. receive() asks the delegate for a
 * destination, which finish() needs before it writes the bytes and reports success, or failure
 * through fail(). The delegate is held weakly and locked again at each step, so it may go away in
 * between and later reports are then dropped.
 */
#include "platform/web/download.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/errors.hpp"
#include "base/fd.hpp"
#include "base/system.hpp"

namespace vesk {
namespace {

testing_only::DownloadsOverride& downloadsOverride() {
  static testing_only::DownloadsOverride value;
  return value;
}

// Writes the bytes into a new file at the path, as the engine does: never over
// a file that is there, never through a link. Gives errno, or 0 when written.
int writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
  // O_EXCL makes the open fail with EEXIST when the name is taken, even by a dangling link.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return errno;
  int failure = writeAll(fd.get(), bytes);
  // Closed by hand because some write errors surface only at close; an earlier write error takes
  // precedence.
  int closed = fd.close();
  return failure != 0 ? failure : closed;
}

}  // namespace

DownloadDelegate::~DownloadDelegate() = default;

void Download::receive(const URLResponse& response, const std::string& suggestedFilename) {
  // Needs the download to be owned by a shared pointer. The completion captures it as well, so the
  // delegate may answer after this method has returned.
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
  // Without a destination, because none was chosen or the choice is still pending, the bytes are
  // dropped and the delegate hears nothing.
  if (!destination_) return;
  // Zero means written. If the file already exists, failure is EEXIST and becomes the error's code
  // in the POSIX domain.
  if (int failure = writeNewFile(*destination_, bytes)) {
    SystemError error(failure, "couldn't write " + destination_->filename().string());
    fail(NavigationError{"NSPOSIXErrorDomain", failure, error.description()});
    return;
  }
  if (auto delegate = delegate_.lock()) delegate->downloadDidFinish(*this);
}

void Download::fail(const NavigationError& error, std::optional<std::string> resumeData) {
  auto self = shared_from_this();
  if (auto delegate = delegate_.lock()) delegate->didFailWithError(*this, error, resumeData);
}

std::optional<std::filesystem::path> userDownloadsDirectory() {
  // The flag is separate from the folder so that a test can also make the answer none.
  if (downloadsOverride().active) return downloadsOverride().folder;
  return userDownloadsFolder();
}

namespace testing_only {

ScopedDownloadsDirectory::ScopedDownloadsDirectory(std::optional<std::filesystem::path> folder)
    : override_(downloadsOverride(), DownloadsOverride{true, std::move(folder)}) {}

}  // namespace testing_only

}  // namespace vesk
