#include "core/mover.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <mutex>
#include <optional>

#include "base/bundle.hpp"
#include "base/errors.hpp"
#include "base/process.hpp"
#include "base/programs.hpp"
#include "base/system.hpp"
#include "base/trash.hpp"
#include "core/update_verify.hpp"
#include "foundation/log.hpp"
#include "platform/appkit/application.hpp"
#include "platform/codesign.hpp"
#include "platform/launchservices.hpp"

namespace vesk::Mover {
namespace fs = std::filesystem;
namespace {

// Waits for the old process ($1) to end, detaches the image it ran from ($3, with
// the program $4) when there is one, then opens the moved copy ($2, with $5).
constexpr const char* MOVE_SCRIPT =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; [ -n \"$3\" ] && \"$4\" detach \"$3\" -quiet; "
    "exec \"$5\" -n \"$2\"";

std::mutex trashLock;
std::function<void(const fs::path&)> trashOverride;

// "/x/Vesk.app/" and "/x/Vesk.app" name the same bundle.
fs::path withoutTrailingSlash(const fs::path& url) {
  if (!url.has_filename() && url.has_relative_path()) return url.parent_path();
  return url;
}

bool readOnlyVolume(const fs::path& path) {
  struct statvfs volume {};
  if (::statvfs(path.c_str(), &volume) != 0) return false;
  return (volume.f_flag & ST_RDONLY) != 0;
}

bool mountPoint(const fs::path& folder) {
  struct stat self {
  }, above{};
  if (::stat(folder.c_str(), &self) != 0 || ::stat((folder / "..").c_str(), &above) != 0) return false;
  return self.st_dev != above.st_dev || self.st_ino == above.st_ino;
}

bool sameItem(const fs::path& a, const fs::path& b) {
  std::error_code error;
  bool same = fs::equivalent(a, b, error);
  return !error && same;
}

}  // namespace

bool isTranslocated(const fs::path& url) { return url.string().find("/AppTranslocation/") != std::string::npos; }

bool needsMove(const fs::path& url) {
  if (isTranslocated(url)) return true;
  if (readOnlyVolume(url)) return true;
  return withoutTrailingSlash(url).parent_path().filename() != "Applications";
}

fs::path original(const fs::path& url) {
  if (!isTranslocated(url)) return url;
  return CodeSigning::translocatedOriginal(url).value_or(url);
}

fs::path destination() { return destination("/Applications", fileManagerHome()); }

fs::path destination(const fs::path& systemApplications, const fs::path& home) {
  if (::access(systemApplications.c_str(), W_OK) == 0) return systemApplications / "Vesk.app";
  fs::path own = home / "Applications";
  std::error_code ignored;
  fs::create_directories(own, ignored);
  return own / "Vesk.app";
}

VolumeProbe systemVolumes() { return {readOnlyVolume, mountPoint}; }

std::string volumeToDetach(const fs::path& source, const VolumeProbe& probe) {
  const fs::path bundle = withoutTrailingSlash(source);
  if (bundle.string().rfind("/Volumes/", 0) != 0) return "";
  const fs::path top = bundle.parent_path();
  if (!probe.isReadOnly(bundle) || !probe.isMountPoint(top)) return "";
  return top.string();
}

std::vector<std::string> relaunchArguments(pid_t pid, const fs::path& target, const std::string& volume) {
  return {"-c",
          MOVE_SCRIPT,
          "sh",
          std::to_string(pid),
          target.string(),
          volume,
          programPath(Program::hdiutil),
          programPath(Program::open)};
}

void move(const fs::path& source, const fs::path& target, pid_t pid, const VolumeProbe& probe) {
  // A copy that already is the destination (a translocated start of the installed
  // copy) is only cleared and opened again: trashing it would lose the only copy.
  const bool inPlace = sameItem(source, target);
  if (!inPlace) {
    std::error_code missing;
    if (fs::exists(fs::symlink_status(target, missing))) moveToTrash(target);
    UpdateVerify::run(Program::ditto, {source.string(), target.string()});
  }
  try {
    UpdateVerify::run(Program::xattr, {"-dr", "com.apple.quarantine", target.string()}, false);
  } catch (const std::exception&) {
    // Nothing to clear, or nothing to clear it with: the copy runs either way.
  }
  LaunchServices::registerURL(target, true);
  Log::write("mover: Vesk moved to " + target.string() + " from " + source.string());
  const std::string volume = inPlace ? "" : volumeToDetach(source, probe);
  spawnDetached(programPath(Program::sh), relaunchArguments(pid, target, volume));
}

void moveAndRelaunch() {
  std::optional<fs::path> bundle = bundlePath();
  // Outside a bundle there is no application to move, only the folder of an executable.
  if (!bundle) throw Error("this copy of Vesk isn't an application bundle");
  move(original(*bundle), destination(), ::getpid());
  appkit::Application::shared().terminate();
}

void moveToTrash(const fs::path& path) {
  {
    std::lock_guard guard(trashLock);
    if (trashOverride) {
      trashOverride(path);
      return;
    }
  }
  trashItem(path);
}

namespace testing_only {
ScopedTrash::ScopedTrash(std::function<void(const fs::path&)> trash)
    : override_(trashOverride, std::move(trash), trashLock) {}
}  // namespace testing_only

}  // namespace vesk::Mover
