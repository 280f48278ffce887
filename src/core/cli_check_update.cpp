#include <filesystem>
#include <system_error>

#include "base/bundle.hpp"
#include "base/errors.hpp"
#include "base/scratch_folder.hpp"
#include "core/cli.hpp"
#include "core/updater.hpp"
#include "foundation/wire_records.hpp"

namespace vesk {
namespace fs = std::filesystem;

namespace {

// A relative path is taken against the current folder, which may be gone; an empty
// path names nothing.
fs::path absoluteImage(const fs::path& dmg) {
  std::error_code error;
  fs::path image = dmg.empty() ? fs::path() : fs::absolute(dmg, error);
  if (dmg.empty()) error = std::make_error_code(std::errc::invalid_argument);
  if (error) throw SystemError(error.value(), "no disk image at \"" + dmg.string() + "\"");
  return image;
}

}  // namespace

int CLI::checkUpdate(const fs::path& dmg) {
  return wait([&dmg] {
    const fs::path image = absoluteImage(dmg);
    // The scratch folder of one check, removed however the check ends.
    ScratchFolder scratch("vesk-check-");
    // Only the name is expected: the version and build of a package checked by
    // hand are not compared with any offer.
    MacAppInfo expected;
    expected.available = true;
    expected.name = "Vesk.dmg";
    const fs::path app = Updater::stage(image, expected, scratch.path());
    out({{"ok", true},
         {"version", infoValueIn(app, "CFBundleShortVersionString").value_or("")},
         {"source", infoValueIn(app, "VeskSource").value_or("")}});
  });
}

}  // namespace vesk
