#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/scoped_override.hpp"

namespace vesk {

// Replaces `path` with `bytes` in one step. The folder must exist.
//
// What it guarantees:
// - A reader sees the old content or the new, never a part: the bytes go to a
//   temporary file in the same folder, are flushed to disk (fsync), and the file is
//   renamed over `path`. The folder is then synced, so that the rename outlives a
//   crash too; a file system that cannot sync a folder leaves that last step undone
//   without failing the write.
// - A process killed midway leaves no temporary for good: where the file system
//   allows, the temporary has no name until its content is complete (O_TMPFILE),
//   and it is given one only for the rename. Every writer holds its temporary
//   locked (flock) while it exists, and each write first removes the temporaries
//   of `path` that no live writer holds.
// - On failure the old file is left as it was, no temporary of this write is left,
//   and SystemError is thrown with the step that failed and that step's own errno.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

namespace testing_only {
// For its scope, makes every temporary a named one from the start (as on a file
// system without unnamed files), or not; the setting before comes back after it.
class ScopedNamedTemporaries {
 public:
  explicit ScopedNamedTemporaries(bool named);

 private:
  ScopedOverride<bool> override_;
};
}  // namespace testing_only

// Removes the files in `folder` whose names begin with `prefix` and that no live
// process holds locked with flock: the temporaries of writers that were killed
// midway. A writer that locks its temporary for as long as it writes keeps it.
void sweepStaleTemporaries(const std::filesystem::path& folder, std::string_view prefix);

// Appends `bytes` with O_APPEND|O_CREAT to a plain file only; false when it cannot
// be opened or written. A link at `path` is not followed, and a pipe, a device or a
// folder there takes nothing: the open never blocks.
bool appendToFile(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or nothing when it cannot be read. For files of the bundle and the
// system; files under the home go through readRegularFile.
std::optional<std::string> readFile(const std::filesystem::path& path);

}  // namespace vesk
