/*
 * Proves that a downloaded disk image and the application in it are the expected ones before
 * anything is installed. stage() checks the image, attaches it under a fresh mount folder, copies
 * the application out and hands the copy to checkApp(). Both go through signatureProblem() first
 * and gatekeeperProblem() second, which answer with a text for a problem and nothing for success;
 * their callers turn that text into an UpdateError. External programs run through run(), which
 * bounds their time, and scope guards undo the mount on every way out.
 */
#include "core/update_verify.hpp"

#include <functional>
#include <memory>
#include <utility>

#include "base/bundle.hpp"
#include "base/errors.hpp"
#include "base/process.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "core/installer.hpp"
#include "core/update_policy.hpp"
#include "foundation/constants.hpp"
#include "platform/codesign.hpp"
#include "platform/ui/characters.hpp"

namespace vesk::UpdateVerify {
namespace fs = std::filesystem;
namespace {

// Runs `undo` when the scope ends, however it ends.
class AtExit {
 public:
  explicit AtExit(std::function<void()> undo) : undo_(std::move(undo)) {}
  // Also runs while another exception unwinds the stack, where a second one escaping would end the
  // process.
  ~AtExit() {
    try {
      undo_();
    } catch (...) {
      // Clean-up failures are ignored by design.
    }
  }
  // A copy would run `undo_` a second time.
  AtExit(const AtExit&) = delete;
  AtExit& operator=(const AtExit&) = delete;

 private:
  std::function<void()> undo_;
};

// The validation flags: every architecture, nested code, strict.
constexpr std::uint32_t VALIDITY_FLAGS =
    CodeSigning::kSecCSCheckAllArchitectures | CodeSigning::kSecCSCheckNestedCode | CodeSigning::kSecCSStrictValidate;

}  // namespace

std::string run(Program program, const std::vector<std::string>& args, bool check) {
  return Installer::run(programPath(program), args, check, PROGRAM_TIMEOUT);
}

std::string sha256(const fs::path& file) { return Sha256::hexOfFile(file); }

std::optional<std::string> signatureProblem(const fs::path& path, const std::string& requirement) {
  std::shared_ptr<const CodeSigning::Validator> validator = CodeSigning::validator();
  // The two questions before check() only give clearer messages: a file without code and a
  // malformed requirement are told apart from a signature that fails.
  if (!validator->isCode(path)) return "not signed code";
  if (!validator->isRequirement(requirement)) return "a bad requirement";
  CodeSigning::Validity validity = validator->check(path, requirement, VALIDITY_FLAGS);
  if (validity.status == 0) return std::nullopt;
  std::string detail = validity.errorDescription.value_or("error " + std::to_string(validity.status));
  return "its signature isn't Falvorn Inc.'s (" + detail + ")";
}

std::optional<std::string> gatekeeperProblem(const fs::path& path, const std::string& type) {
  std::vector<std::string> args = {"--assess", "--type", type, "--verbose=2"};
  if (type == "open") {
    args.push_back("--context");
    args.push_back("context:primary-signature");
  }
  args.push_back(path.string());
  std::string output;
  try {
    // Without `check`, a refusal's non-zero status doesn't throw, and the program's words reach
    // the message below.
    output = run(Program::spctl, args, false);
  } catch (const std::exception&) {
    output.clear();  // an assessment that cannot run accepts nothing
  }
  // Both marks are needed: "accepted" alone can also come from another source, such as a local
  // rule.
  if (output.find(": accepted") != std::string::npos &&
      output.find("source=Notarized Developer ID") != std::string::npos) {
    return std::nullopt;
  }
  return "Gatekeeper doesn't take it as notarized: " + ui::prefixCharacters(output, 200);
}

// The signature comes first, so that the Info.plist values read afterwards are ones the signature
// covers.
void checkApp(const fs::path& app, const std::optional<std::string>& version,
              const std::optional<std::string>& source) {
  std::optional<std::string> problem = signatureProblem(app, APP_REQUIREMENT);
  if (!problem) problem = gatekeeperProblem(app, "execute");
  if (problem) throw UpdateError("the app: " + *problem);

  if (infoValueIn(app, "CFBundleIdentifier") != std::optional<std::string>(BUNDLE_ID)) throw UpdateError("not Vesk");
  // A missing key reads as nothing, which differs from any given version, so it is refused too.
  if (version && infoValueIn(app, "CFBundleShortVersionString") != version) {
    throw UpdateError("its version isn't the one the server named");
  }
  if (source && infoValueIn(app, "VeskSource") != source) throw UpdateError("its build isn't the one the server named");
  std::optional<std::string> minimum = infoValueIn(app, "LSMinimumSystemVersion");
  // Only a newer minimum refuses: "14.0" on 14.0.0 compares as 0 and passes, on 13.6.1 it gives 1
  // and throws.
  if (minimum && compareVersions(*minimum, macOSVersion()) == 1) {
    throw UpdateError("it needs macOS " + *minimum + ", and this Mac has " + macOSVersion());
  }
}

fs::path stage(const fs::path& dmg, const MacAppInfo& info, const fs::path& dir) {
  // Checked before attaching, so an image that fails is never mounted.
  std::optional<std::string> problem = signatureProblem(dmg, DMG_REQUIREMENT);
  if (!problem) problem = gatekeeperProblem(dmg, "open");
  if (problem) throw UpdateError("the DMG: " + *problem);

  // The random name keeps two stagings from sharing a mount point.
  const fs::path mount = fs::temp_directory_path() / ("vesk-update-" + randomUUID());
  fs::create_directories(mount);
  // Only the empty mount point is removed: were the image still attached, its
  // files are not ours to delete.
  AtExit removeMount([&] {
    std::error_code ignored;
    fs::remove(mount, ignored);
  });

  run(Program::hdiutil,
      {"attach", "-nobrowse", "-readonly", "-noautoopen", "-noverify", "-mountpoint", mount.string(), dmg.string()});
  // Made only once attaching has succeeded. Guards end in reverse order, so the image is detached
  // before removeMount removes the folder.
  AtExit detach([&] { run(Program::hdiutil, {"detach", mount.string(), "-force"}, false); });

  const fs::path app = mount / "Vesk.app";
  std::error_code missing;
  // symlink_status doesn't follow a link, so a link by this name counts as present.
  if (!fs::exists(fs::symlink_status(app, missing))) throw UpdateError("the DMG holds no Vesk.app");

  std::error_code ignored;
  // ditto merges into an existing folder; files left from an earlier staging would otherwise end
  // up inside the new bundle.
  fs::remove_all(dir, ignored);
  fs::create_directories(dir);

  const fs::path copy = dir / "Vesk.app";
  run(Program::ditto, {app.string(), copy.string()});
  // The copy is checked, not the original on the image, since the copy is what gets installed.
  checkApp(copy, info.version, info.source);
  return copy;
}

}  // namespace vesk::UpdateVerify
