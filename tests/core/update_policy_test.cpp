/*
 * Pins down the rules that decide whether an offered build may replace the running one, and the
 * sentences shown along the way. The decision is tested from a complete offer built by offer(),
 * which a test then changes in one respect, so a refusal points at that one change. Inputs are
 * plain values, except in the two tests that ask about the running system and the running binary.
 */
#include "core/update_policy.hpp"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(CompareVersions, ComparesNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    int result;
  };
  // Parts compare as numbers: 9 is below 10 in "2.9.0" and "2.10.0", though text order says the
  // opposite. Missing numbers count as 0. Empty parts are dropped, not read as 0, or "1..2" would
  // be 1.0.2 and rank below "1.2". A part that is no number, or too big for one, counts as 0, but
  // a single sign is accepted, so "2.-1" ranks below "2".
  const Case cases[] = {
      {"2.97.0", "2.96.10", 1}, {"2.97", "2.97.0", 0}, {"2.9.0", "2.10.0", -1}, {"1..2", "1.2", 0},
      {"2.x", "2.0", 0},        {"", "0", 0},          {".1.", "1", 0},         {"2.-1", "2", -1},
      {"+3", "3", 0},           {"1.0.1", "1", 1},     {"1", "1.0.1", -1},      {"99999999999999999999", "0", 0},
      {" 1", "0", 0},           {"+-5", "0", 0},       {"2.+-1", "2", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign; this catches a rule applied to one side only.
    EXPECT_EQ(compareVersions(c.b, c.a), -c.result) << c.b << " vs " << c.a;
  }
}

TEST(MacOSVersion, WritesThreeNumbersWithThePatch) {
  std::string v = macOSVersion();
  EXPECT_EQ(std::count(v.begin(), v.end(), '.'), 2) << v;
}

// An offer that passes the checks on its fields: the digest has 64 characters, the build 16, and a
// size of 1 is the smallest above zero. min_macos stays unset, so no system is refused unless a
// test sets it.
MacAppInfo offer(const std::string& version, const std::string& source) {
  MacAppInfo info;
  info.available = true;
  info.name = "Vesk.dmg";
  info.version = version;
  info.source = source;
  info.size = 1;
  info.sha256 = std::string(64, 'a');
  info.build = "abcdefghij012345";
  return info;
}

TEST(ShouldUpdate, TakesOnlyAnotherBuildThatIsNotOlder) {
  const std::optional<std::string> old = "old";
  EXPECT_TRUE(shouldUpdate(offer("2.97.0", "new"), "2.97.0", old, "14.0.0"));
  EXPECT_TRUE(shouldUpdate(offer("2.98.0", "new"), "2.97.0", old, "14.0.0"));
  EXPECT_FALSE(shouldUpdate(offer("2.96.0", "new"), "2.97.0", old, "14.0.0"));
  EXPECT_FALSE(shouldUpdate(offer("2.97.0", "old"), "2.97.0", old, "14.0.0"));
  // A program that doesn't know its own source takes no update, not even a newer version, because
  // it can't tell whether the offer is another build.
  EXPECT_FALSE(shouldUpdate(offer("2.98.0", "new"), "2.97.0", std::nullopt, "14.0.0"));
  EXPECT_FALSE(shouldUpdate(offer("2.98.0", "new"), "2.97.0", std::string(), "14.0.0"));
}

TEST(ShouldUpdate, RefusesIncompleteOrForeignOffers) {
  struct Case {
    const char* what;
    void (*change)(MacAppInfo&);
  };
  const Case cases[] = {
      {"not available", [](MacAppInfo& i) { i.available = false; }},
      {"another name", [](MacAppInfo& i) { i.name = "Vesk.zip"; }},
      {"no name", [](MacAppInfo& i) { i.name.reset(); }},
      {"no version", [](MacAppInfo& i) { i.version.reset(); }},
      {"no source", [](MacAppInfo& i) { i.source.reset(); }},
      {"size 0", [](MacAppInfo& i) { i.size = 0; }},
      {"no size", [](MacAppInfo& i) { i.size.reset(); }},
      {"15-character build", [](MacAppInfo& i) { i.build = "abcdefghij01234"; }},
      {"17-character build", [](MacAppInfo& i) { i.build = "abcdefghij0123456"; }},
      {"no build", [](MacAppInfo& i) { i.build.reset(); }},
      {"build that is a path", [](MacAppInfo& i) { i.build = "../../../etc/pwn"; }},
      {"63-character digest", [](MacAppInfo& i) { i.sha256 = std::string(63, 'a'); }},
      {"no digest", [](MacAppInfo& i) { i.sha256.reset(); }},
  };
  for (const Case& c : cases) {
    // A fresh offer for each case keeps the changes from adding up. Unchanged, this one would be
    // taken over 2.97.0.
    MacAppInfo info = offer("2.98.0", "new");
    c.change(info);
    EXPECT_FALSE(shouldUpdate(info, "2.97.0", std::string("old"), "14.0.0")) << c.what;
  }
}

TEST(ShouldUpdate, HonoursTheMinimumSystem) {
  MacAppInfo info = offer("2.98.0", "new");
  info.min_macos = "14.0";
  EXPECT_FALSE(shouldUpdate(info, "2.97.0", std::string("old"), "13.6.0"));
  // The minimum itself is enough: "14.0" and "14.0.0" are the same version, while 13.6.0 falls
  // short.
  EXPECT_TRUE(shouldUpdate(info, "2.97.0", std::string("old"), "14.0.0"));
}

TEST(UpdatePhase, MenuLines) {
  EXPECT_EQ(UpdatePhase().menuLine(), std::nullopt);
  EXPECT_EQ(UpdatePhase(UpdatePhase::Current{}).menuLine(), std::nullopt);
  EXPECT_EQ(UpdatePhase(UpdatePhase::Checking{}).menuLine(), "Checking for updates\u2026");
  EXPECT_EQ(UpdatePhase(UpdatePhase::Downloading{"2.98.0"}).menuLine(), "Downloading Vesk 2.98.0\u2026");
  EXPECT_EQ(UpdatePhase(UpdatePhase::Ready{"2.98.0"}).menuLine(), "Restart to update to Vesk 2.98.0");
  EXPECT_EQ(UpdatePhase(UpdatePhase::Manual{"2.98.0"}).menuLine(), "Vesk 2.98.0 is out: download it\u2026");
  EXPECT_EQ(UpdatePhase(UpdatePhase::Failed{"the DMG holds no Vesk.app"}).menuLine(),
            "Couldn't update: the DMG holds no Vesk.app");
}

TEST(UpdatePhase, EqualityComparesCaseAndText) {
  EXPECT_EQ(UpdatePhase(UpdatePhase::Ready{"2.98.0"}), UpdatePhase(UpdatePhase::Ready{"2.98.0"}));
  EXPECT_NE(UpdatePhase(UpdatePhase::Ready{"2.98.0"}), UpdatePhase(UpdatePhase::Manual{"2.98.0"}));
  EXPECT_NE(UpdatePhase(UpdatePhase::Ready{"2.98.0"}), UpdatePhase(UpdatePhase::Ready{"2.99.0"}));
  EXPECT_NE(UpdatePhase(UpdatePhase::Idle{}), UpdatePhase(UpdatePhase::Current{}));
}

TEST(Requirements, NameTheIdentifierAndTheTeam) {
  // Written out in full, so that a change to the identifier or the team shows up here. The image's
  // requirement differs only in the ".dmg" at the end of its identifier.
  EXPECT_EQ(APP_REQUIREMENT,
            "anchor apple generic and identifier \"ai.zyv.vesk-mac\" and certificate leaf[subject.OU] = "
            "\"K3PQ9ZT7VD\"");
  EXPECT_EQ(DMG_REQUIREMENT,
            "anchor apple generic and identifier \"ai.zyv.vesk-mac.dmg\" and certificate leaf[subject.OU] = "
            "\"K3PQ9ZT7VD\"");
}

TEST(UpdateError, IsItsSentence) {
  UpdateError error("the download was cut short");
  EXPECT_EQ(error.description(), "the download was cut short");
  EXPECT_EQ(say(error), "the download was cut short");
}

TEST(AppSource, IsAbsentOutsideABundle) {
  // The test binary does not run inside an application bundle.
  EXPECT_EQ(appSource(), std::nullopt);
}

}  // namespace
}  // namespace vesk
