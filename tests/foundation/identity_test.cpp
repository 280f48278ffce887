/*
 * Checks the machine id, the SHA-256 helper, the system version text and the host name lookup
 * against values rebuilt from the same sources or fixed ones. The host name cases put a small
 * shell script in place of scutil, so each case decides the tool's output and exit status. Where
 * the tool gives no usable answer, hostName() has to agree with processHostName().
 */
#include "foundation/identity.hpp"

#include <gtest/gtest.h>
#include <regex>

#include "base/atomic_file.hpp"
#include "base/programs.hpp"
#include "base/system.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {

bool isLowerHex64(const std::string& text) { return std::regex_match(text, std::regex("[0-9a-f]{64}")); }

TEST(MachineID, IsAStableHashOfThePlatformId) {
  std::string id = machineID();
  EXPECT_TRUE(isLowerHex64(id)) << id;
  EXPECT_EQ(machineID(), id);
  // Rebuilds the chain behind the id: platform id, else computer name, else "unknown". The
  // expected hash can thus be worked out on a machine that lacks the first two.
  std::string raw = platformUUID().value_or(computerName().value_or("unknown"));
  EXPECT_EQ(id, sha256Hex("vesk-mac:" + raw));
  EXPECT_EQ(id.find(raw), std::string::npos);
}

TEST(Sha256Hex, MeetsPublishedVectorsInLowerCaseHex) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex("\u00e9"), "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c");
}

TEST(OSVersion, NamesTheStandInVersionWithItsPatchAndTheProcessor) {
  OSVersion v = operatingSystemVersion();
  std::string expected =
      "macOS " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) + " (x86_64)";
  EXPECT_EQ(osVersion(), expected);
  EXPECT_EQ(osVersion().rfind("macOS ", 0), 0u);
  EXPECT_EQ(osVersion(), std::string("macOS ") + VESK_MACOS_VERSION + " (x86_64)");
}

// A stand-in scutil written into a scratch folder for one case.
class HostName : public ::testing::Test {
 protected:
  void useScutil(const std::string& body) {
    writeFileAtomically(home.path() / "scutil", "#!/bin/sh\n" + body + "\n", 0755);
  }
  test::ScratchHome home;
  // Must stay below `home`: members are initialised in order of declaration, and this one needs
  // the scratch path.
  testing_only::ScopedProgram scutil{Program::scutil, (home.path() / "scutil").string()};
};

TEST_F(HostName, IsTheToolsAnswerWithoutItsLineBreak) {
  // Any other arguments end in status 9, and the line on standard error must not reach the name.
  useScutil(R"([ "$1 $2" = "--get LocalHostName" ] || exit 9; echo "  Studio-Mac  "; echo noise >&2)");
  EXPECT_EQ(SCDynamicStoreHostName(), "Studio-Mac");
  EXPECT_EQ(hostName(), "Studio-Mac");
}

TEST_F(HostName, FallsBackToTheProcessHostNameWhenTheToolFails) {
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"non-zero status", "echo Named; exit 1"},           {"no output", "exit 0"},
      {"only white space", "printf ' \\n\\t\\n'"},         {"output that is not UTF-8", "printf 'Mac\\377\\n'"},
      {"killed by a signal", "echo Named; kill -KILL $$"},
  };
  // Two of the scripts print a good name before they fail, so the output alone cannot decide: the
  // exit status counts too.
  for (const auto& c : cases) {
    useScutil(c.body);
    EXPECT_FALSE(SCDynamicStoreHostName()) << c.name;
    EXPECT_EQ(hostName(), processHostName()) << c.name;
  }
}

TEST_F(HostName, FallsBackWhenTheToolIsMissing) {
  // Takes the place of the fixture's own override until the end of this test.
  testing_only::ScopedProgram missing(Program::scutil, (home.path() / "no-scutil").string());
  EXPECT_FALSE(SCDynamicStoreHostName());
  EXPECT_EQ(hostName(), processHostName());
  EXPECT_FALSE(hostName().empty());
}

}  // namespace
}  // namespace vesk
