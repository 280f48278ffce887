#include <filesystem>
#include <system_error>

#include "core/cli.hpp"
#include "core/updater.hpp"
#include "foundation/wire_records.hpp"
#include "platform/bundle.hpp"
#include "platform/scratch_folder.hpp"

namespace vesk {
namespace fs = std::filesystem;

int CLI::checkUpdate(const fs::path& dmg) {
  const fs::path image = fs::absolute(dmg);
  return wait([&image] {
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
