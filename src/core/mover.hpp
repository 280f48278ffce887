#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/scoped_override.hpp"

namespace vesk::Mover {

// Whether the bundle at `url` should move: it runs translocated, from a read-only
// volume, or from a folder not named exactly "Applications".
bool needsMove(const std::filesystem::path& url);

// Whether the path runs through the system's translocation folder.
bool isTranslocated(const std::filesystem::path& url);

// Where a translocated bundle was started from; otherwise `url` itself.
std::filesystem::path original(const std::filesystem::path& url);

// "/Applications/Vesk.app" when that folder is writable, else Vesk.app in the
// home's Applications folder, which is made when missing.
std::filesystem::path destination();
// The same rule with the two folders given.
std::filesystem::path destination(const std::filesystem::path& systemApplications, const std::filesystem::path& home);

// What the mover asks of the volume that holds a bundle.
struct VolumeProbe {
  std::function<bool(const std::filesystem::path&)> isReadOnly;    // the volume holding the path
  std::function<bool(const std::filesystem::path&)> isMountPoint;  // the folder is a volume's top
};
VolumeProbe systemVolumes();

// The volume to detach once the application has moved off it: the mounted disk
// image whose top holds `source`; the empty text for anything else, such as a
// writable disk, which is the person's and stays attached.
std::string volumeToDetach(const std::filesystem::path& source, const VolumeProbe& probe = systemVolumes());

// The shell's arguments that wait for process `pid`, detach `volume` when it is
// not empty, then open `target`. Paths are positional arguments only.
std::vector<std::string> relaunchArguments(pid_t pid, const std::filesystem::path& target, const std::string& volume);

// Copies the bundle at `source` to `target` (an earlier copy there goes to the
// Trash first), clears its quarantine, registers and logs it, and starts the shell
// that opens it once process `pid` has ended. Throws when a step fails; a failure
// to start the shell leaves the new copy in place.
void move(const std::filesystem::path& source, const std::filesystem::path& target, pid_t pid,
          const VolumeProbe& probe = systemVolumes());

// Moves the running application into Applications and asks it to end; it returns
// only by throwing.
void moveAndRelaunch();

// Moves a file or folder to the person's Trash; throws the system's error.
void moveToTrash(const std::filesystem::path& path);

namespace testing_only {
// Sends moveToTrash() here instead for its scope (an empty function: the real
// Trash), and to where it went before after it.
class ScopedTrash {
 public:
  explicit ScopedTrash(std::function<void(const std::filesystem::path&)> trash);

 private:
  ScopedOverride<std::function<void(const std::filesystem::path&)>> override_;
};
}  // namespace testing_only

}  // namespace vesk::Mover
