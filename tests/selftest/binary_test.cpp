/*
 * Runs the built executable with --selftest as a separate process and checks its exit status, its
 * two output streams and the files it leaves. A fixture provides a scratch temporary folder and
 * home, and can assemble an app bundle around a copy of the executable with chosen pieces absent
 * or altered. A passing run prints one line to standard output and exits with 0; a failing one
 * writes a line per failed check to standard error and exits with 1.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/process.hpp"
#include "base/system.hpp"
#include "support/scratch_home.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace vesk {
namespace {
namespace fs = std::filesystem;

// Holds the words the licence check looks for; the case below that leaves out utf8proc fails it.
const std::string LICENCES = "tmux libevent utf8proc uv-MIT uv-Apache-2.0 Permission to use, copy, modify";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `binary --selftest` with its temporary folder and HOME in scratch folders,
// standard output and standard error kept apart.
Outcome runSelftest(const fs::path& binary, const fs::path& temporary, const fs::path& home) {
  // Starts from this process's whole environment, so the child keeps settings such as PATH. The
  // two overrides come after the copy, or the inherited values would replace them.
  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  environment["TMPDIR"] = temporary.string();
  environment["HOME"] = home.string();
  // The file lies beside the home folder, not in it, so that it cannot spoil the check that the
  // home stays empty.
  const fs::path errFile = home.parent_path() / (home.filename().string() + ".err");
  ProcessOptions options;
  options.mergeStderr = false;
  options.environment = environment;
  auto result =
      runProcess("/bin/sh", {"-c", "exec \"$0\" --selftest 2>\"$1\"", binary.string(), errFile.string()}, options);
  Outcome outcome{result.status, result.output, readFile(errFile).value_or("")};
  fs::remove(errFile);
  return outcome;
}

// The folder test comes first because is_empty() throws for a path that does not exist. A folder
// that was removed gives false.
bool isEmptyFolder(const fs::path& folder) { return fs::is_directory(folder) && fs::is_empty(folder); }

// What the person's own home holds of the system's places, to see it unchanged.
std::vector<bool> realHomePlaces() {
  // Asks the password database instead of HOME, so a changed HOME in the environment does not
  // redirect the look.
  fs::path home = passwordDatabaseHome();
  std::vector<bool> present;
  for (const char* place : {"Library/LaunchAgents", ".local/share/chorvo-worker", "Library/Application Support/Vesk"}) {
    std::error_code ec;
    // With an error code the call does not throw; a place that cannot be examined counts as
    // absent.
    present.push_back(fs::exists(home / place, ec));
  }
  return present;
}

class SelfTestBinary : public ::testing::Test {
 protected:
  // scratch_ is declared further down but is already constructed when this body runs, so both
  // paths are usable here.
  SelfTestBinary() {
    fs::create_directories(temporary());
    fs::create_directories(home());
  }
  fs::path temporary() const { return scratch_.path() / "tmp"; }
  fs::path home() const { return scratch_.path() / "home"; }

  // The defaults describe a complete bundle that passes, and each case changes just the piece it
  // is about.
  struct BundleSpec {
    std::optional<std::string> acknowledgements = LICENCES;
    std::map<std::string, bool> tools = {{"tmux", true}, {"uv", true}};  // tool → executable
    bool bin = true;
    bool provisioningProfile = false;
  };

  // A Vesk.app around a copy of the built executable, with the stand-ins it ships.
  fs::path makeBundle(const std::string& name, const BundleSpec& spec) const {
    // Every bundle needs a name of its own within a test, because copy_file() fails when its
    // target already exists.
    fs::path bundle = scratch_.path() / name / "Vesk.app";
    fs::path contents = bundle / "Contents";
    fs::create_directories(contents / "MacOS");
    fs::create_directories(contents / "Resources/libexec");
    fs::copy_file(VESK_BINARY, contents / "MacOS/Vesk");
    fs::copy_file(VESK_SOURCE_DIR "/resources/bin/ditto", contents / "Resources/libexec/ditto");
    if (spec.acknowledgements) writeFileAtomically(contents / "Resources/Acknowledgements.txt", *spec.acknowledgements);
    if (spec.bin) {
      fs::create_directories(contents / "Resources/bin");
      for (const auto& [tool, executable] : spec.tools) {
        // The contents are the same either way; only the mode differs, 0755 or 0644, so a tool can
        // be present and yet not executable.
        writeFileAtomically(contents / "Resources/bin" / tool, "#!/bin/sh\n", executable ? 0755 : 0644);
      }
    }
    if (spec.provisioningProfile) writeFileAtomically(contents / "embedded.provisionprofile", "profile");
    return contents / "MacOS/Vesk";
  }

  test::ScratchHome scratch_;
};

TEST_F(SelfTestBinary, PassesOutsideABundleAndLeavesNothingBehind) {
  // Taken before the run, since the real home may already hold some of these places. What counts
  // is that the answers stay the same.
  auto before = realHomePlaces();
  Outcome outcome = runSelftest(VESK_BINARY, temporary(), home());
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "selftest: ok\n");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(isEmptyFolder(temporary()));
  EXPECT_TRUE(isEmptyFolder(home()));
  EXPECT_EQ(realHomePlaces(), before);
}

TEST_F(SelfTestBinary, ChecksTheBundlesLicencesAndTools) {
  struct Case {
    const char* what;
    BundleSpec spec;
    // Empty means the run is expected to pass; the expected output and status are derived from it.
    std::string err;
  };
  const std::string licences = "selftest: FAILED the bundled tools' licences are in the app\n";
  BundleSpec complete;
  BundleSpec noLicences;
  noLicences.acknowledgements.reset();
  BundleSpec partLicences;
  // The same text as the complete one except that utf8proc is left out.
  partLicences.acknowledgements = "tmux libevent uv-MIT uv-Apache-2.0 Permission to use, copy, modify";
  BundleSpec uvNotExecutable;
  uvNotExecutable.tools["uv"] = false;
  BundleSpec noBin;
  // No bin folder at all passes, while an empty one fails for both tmux and uv, so it is the
  // folder's presence that calls for the tools.
  noBin.bin = false;
  BundleSpec noTools;
  noTools.tools.clear();
  const Case cases[] = {
      {"complete", complete, ""},
      {"no licence file", noLicences, licences},
      {"a licence missing", partLicences, licences},
      {"uv not executable", uvNotExecutable, "selftest: FAILED the app's own uv\n"},
      {"no bin folder", noBin, ""},
      {"an empty bin folder", noTools, "selftest: FAILED the app's own tmux\nselftest: FAILED the app's own uv\n"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The index gives each case its own folder, while the temporary folder and home are shared, so
    // a file left behind by one case would show up in the next.
    fs::path executable = makeBundle("case" + std::to_string(index++), c.spec);
    Outcome outcome = runSelftest(executable, temporary(), home());
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, c.err.empty() ? "selftest: ok\n" : "");
    EXPECT_EQ(outcome.status, c.err.empty() ? 0 : 1);
    EXPECT_TRUE(isEmptyFolder(temporary()));
  }
}

// Linux carries no entitlements, so a bundle with a provisioning profile never has
// the passkey domains the profile would grant on a Mac.
TEST_F(SelfTestBinary, AProvisioningProfileWithoutTheEntitlementFailsThePasskeySitesCheck) {
  BundleSpec spec;
  spec.provisioningProfile = true;
  Outcome outcome = runSelftest(makeBundle("profile", spec), temporary(), home());
  EXPECT_EQ(outcome.err, "selftest: FAILED this build's passkey sites, its associated domains\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.status, 1);
}

}  // namespace
}  // namespace vesk
