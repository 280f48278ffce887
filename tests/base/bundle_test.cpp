/*
 * Checks how an app folder is derived from an executable's path and how string values are read
 * from its Info.plist. The first tests work on plain paths and on the test runner itself, which
 * must not sit in a bundle. The fixture then builds a Vesk.app in a scratch home, writes its
 * Info.plist as XML, binary or damaged bytes, and asks infoValueIn for keys.
 */
#include "base/bundle.hpp"

#include <gtest/gtest.h>

#include "base/atomic_file.hpp"
#include "support/binary_plist.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

TEST(Bundle, ExecutableIsTheAbsoluteRunningFile) {
  auto executable = executablePath();
  EXPECT_TRUE(executable.is_absolute());
  // Compares file identity rather than spelling, so a path through a symbolic link would pass too.
  EXPECT_TRUE(fs::equivalent(executable, "/proc/self/exe"));
}

TEST(Bundle, IsTheAppFolderAroundContentsMacOS) {
  // The bundle is three levels above the file, and each refused row lacks a piece:
  // /opt/Contents/MacOS/Vesk has both inner folders, but /opt does not end in .app.
  struct Case {
    const char* executable;
    std::optional<fs::path> bundle;
  } cases[] = {
      {"/Applications/Vesk.app/Contents/MacOS/Vesk", fs::path("/Applications/Vesk.app")},
      {"/tmp/x/Other Name.app/Contents/MacOS/Vesk", fs::path("/tmp/x/Other Name.app")},
      {"/opt/vesk/build/Vesk", std::nullopt},
      {"/opt/Contents/MacOS/Vesk", std::nullopt},
      {"/opt/Vesk.app/Contents/Resources/Vesk", std::nullopt},
      {"/opt/Vesk.app/MacOS/Vesk", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(bundlePathFor(c.executable), c.bundle) << c.executable;
}

TEST(Bundle, WithoutABundleResourcesAreTheExecutablesFolderAndThereIsNoInfo) {
  EXPECT_FALSE(bundlePath());
  EXPECT_EQ(resourcesPath(), executablePath().parent_path());
  EXPECT_FALSE(infoValue("CFBundleIdentifier"));
}

class InfoPlist : public ::testing::Test {
 protected:
  void write(const std::string& bytes) {
    fs::create_directories(bundle / "Contents");
    writeFileAtomically(bundle / "Contents" / "Info.plist", bytes);
  }
  std::string binaryPlist() {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleShortVersionString", plist_new_string("2.252.0"));
    plist_dict_set_item(root, "LSRequiresNativeExecution", plist_new_bool(1));
    return test::binaryPlist(root);
  }
  // Must stay declared before bundle, whose initializer calls home.path().
  test::ScratchHome home;
  fs::path bundle = home.path() / "Vesk.app";
};

TEST_F(InfoPlist, ReadsStringValuesFromXML) {
  write(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>CFBundleIdentifier</key><string>ai.zyv.vesk-mac</string>
  <key>LSMinimumSystemVersion</key><string>13.0</string>
  <key>Count</key><integer>3</integer>
</dict></plist>)");
  EXPECT_EQ(infoValueIn(bundle, "CFBundleIdentifier"), "ai.zyv.vesk-mac");
  EXPECT_EQ(infoValueIn(bundle, "LSMinimumSystemVersion"), "13.0");
  // Count exists but holds an integer, which gives nothing rather than "3".
  EXPECT_FALSE(infoValueIn(bundle, "Count"));
  EXPECT_FALSE(infoValueIn(bundle, "VeskSource"));
}

TEST_F(InfoPlist, ReadsStringValuesFromBinary) {
  write(binaryPlist());
  EXPECT_EQ(infoValueIn(bundle, "CFBundleShortVersionString"), "2.252.0");
  EXPECT_FALSE(infoValueIn(bundle, "LSRequiresNativeExecution"));
}

TEST_F(InfoPlist, GivesNothingForAMissingDamagedOrForeignFile) {
  // Runs before any write, so this covers the missing file; the loop covers the damaged and
  // foreign ones.
  EXPECT_FALSE(infoValueIn(bundle, "CFBundleIdentifier"));
  for (const char* bytes : {"", "not a plist", "<plist version=\"1.0\"><array><string>x</string></array></plist>",
                            "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"}) {
    write(bytes);
    EXPECT_FALSE(infoValueIn(bundle, "CFBundleIdentifier")) << bytes;
  }
}

}  // namespace
}  // namespace vesk
