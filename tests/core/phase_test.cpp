/*
 * Pins down the sentence and the connected flag a Phase gives for the payloads it can hold, its
 * default value and its equality.
 */
#include "core/phase.hpp"

#include <gtest/gtest.h>

namespace vesk {
namespace {

struct LineCase {
  Phase phase;
  std::string line;
  bool connected;
};

TEST(Phase, LinesAndConnectionForEveryCase) {
  // Connecting carries its whole sentence and line() returns it as it is. It may begin like that
  // of Connected, so isConnected has to go by the case and not by the text.
  const LineCase cases[] = {
      {OtherInstall{"studio"}, "Already a server (studio), joined with a command", false},
      {Connecting{"Connected as mini: starting\u2026"}, "Connected as mini: starting\u2026", false},
      {Connected{"Mini", "Ana"}, "Connected as Mini \u00B7 Ana's", true},
      {Connected{"Mini", std::nullopt}, "Connected as Mini", true},
      {Offline{"mini", "no token in the Keychain"}, "mini: offline (no token in the Keychain)", false},
      {Offline{"mini", "starting"}, "mini: offline (starting)", false},
      {Removed{"mini"}, "mini was removed from the server", false},
      {NotPaired{}, "This Mac isn't a server yet", false},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(c.phase.line(), c.line);
    EXPECT_EQ(c.phase.isConnected(), c.connected) << c.line;
  }
}

TEST(Phase, ANewPhaseIsNotPaired) {
  Phase phase;
  EXPECT_TRUE(phase.is<NotPaired>());
  EXPECT_EQ(phase, Phase(NotPaired{}));
}

TEST(Phase, EqualityComparesCaseAndPayload) {
  EXPECT_EQ(Phase(Connected{"a", std::nullopt}), Phase(Connected{"a", std::nullopt}));
  EXPECT_NE(Phase(Connected{"a", std::nullopt}), Phase(Connected{"a", "o"}));
  // Both payloads are "a", so only the case tells them apart.
  EXPECT_NE(Phase(Removed{"a"}), Phase(OtherInstall{"a"}));
  EXPECT_NE(Phase(Offline{"a", "x"}), Phase(Offline{"a", "y"}));
}

TEST(Phase, NamesWithOtherScriptsPassThroughUnchanged) {
  // The a and its combining mark stay two code points: line() neither composes nor strips them.
  EXPECT_EQ(Phase(Connected{"Ma\u0308c", "Zo\u00EB"}).line(), "Connected as Ma\u0308c \u00B7 Zo\u00EB's");
}

}  // namespace
}  // namespace vesk
