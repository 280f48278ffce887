#include "foundation/parse_callback.hpp"

#include <string>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::string_literals;

struct Case {
  std::string text;
  std::optional<PairingCallback> result;
};

TEST(ParseCallback, GivesTheFirstPairAndGrant) {
  Case cases[] = {
      {"vesk-server://paired?pair=a&grant=b", PairingCallback{"a", "b"}},
      {"vesk-server://paired?grant=b&pair=a&x=1", PairingCallback{"a", "b"}},
      {"vesk-server://paired?pair=abc_DEF-123&grant=g%2Bx", PairingCallback{"abc_DEF-123", "g+x"}},
      {"vesk-server://paired?pair=a%2Fb&grant=b", PairingCallback{"a/b", "b"}},
      {"vesk-server://paired?pair=a+b&grant=c%20d", PairingCallback{"a+b", "c d"}},
      {"vesk-server://paired?pair=a=b&grant=c", PairingCallback{"a=b", "c"}},
      {"vesk-server://paired?pair=a&pair=second&grant=b&grant=third", PairingCallback{"a", "b"}},
      {"vesk-server://paired/some/path?pair=a&grant=b#frag", PairingCallback{"a", "b"}},
      {"vesk-server://paired:9/?x&pair=a&&grant=b", PairingCallback{"a", "b"}},
      {"vesk-server://user@paired?pair=a&grant=b", PairingCallback{"a", "b"}},
      {"vesk-server://paired?%70air=a&grant=b", PairingCallback{"a", "b"}},
      {"vesk-server://paired?pair=%E2%9C%93&grant=%00", PairingCallback{"\u2713", "\0"s}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCallback(c.text), c.result) << c.text;
}

TEST(ParseCallback, RefusesWhatIsNotACompletePairingCallback) {
  const std::string refused[] = {
      "",
      "vesk-server://paired",
      "vesk-server://paired?",
      "vesk-server://paired?pair=a",
      "vesk-server://paired?grant=b",
      "vesk-server://paired?pair=&grant=b",
      "vesk-server://paired?pair&grant=b",
      "vesk-server://paired?pair=a&grant=",
      "vesk-server://paired?pair=a&grant",
      "vesk-server://paired?pair=&pair=a&grant=b",
      "vesk-server://paired?pair=a&grant=&grant=b",
      "vesk-server://paired?PAIR=a&grant=b",
      "vesk-server://paired?pair =a&grant=b",
      "vesk-server://paired#?pair=a&grant=b",
      "vesk-server://paired/?pair=a%zz&grant=b",
      "vesk-server://paired?pair=a&grant=b%",
      "vesk://paired?pair=a&grant=b",
      "VESK-SERVER://paired?pair=a&grant=b",
      "Vesk-Server://paired?pair=a&grant=b",
      "vesk-server2://paired?pair=a&grant=b",
      "https://paired?pair=a&grant=b",
      "vesk-server://Paired?pair=a&grant=b",
      "vesk-server://paired.example?pair=a&grant=b",
      "vesk-server://evil@paired.evil?pair=a&grant=b",
      "vesk-server://?pair=a&grant=b",
      "vesk-server:paired?pair=a&grant=b",
      "vesk-server:///paired?pair=a&grant=b",
      "vesk-server://pair%65d?pair=a&grant=b",
      "vesk-server://[::1]?pair=a&grant=b",
      "vesk-server://paired?pair=a b&grant=c",
      "vesk-server://paired?pair=a\nb&grant=c",
      "vesk-server://paired?pair=a&grant=b\0"s,
      "vesk-server://pai\0red?pair=a&grant=b"s,
      " vesk-server://paired?pair=a&grant=b",
      "vesk-server://paired?pair=\xc3\xa9&grant=b",
      "/paired?pair=a&grant=b",
      "paired?pair=a&grant=b",
  };
  for (const auto& text : refused) EXPECT_FALSE(parseCallback(text)) << text;
}

TEST(ParseCallback, ReadsAUrlValue) {
  auto url = Url::parse("vesk-server://paired?pair=p&grant=g");
  ASSERT_TRUE(url);
  EXPECT_EQ(parseCallback(*url), (PairingCallback{"p", "g"}));
  // A value built by hand may hold what the parser never lets through.
  Url broken = *url;
  broken.query = "pair=%zz&grant=g";
  EXPECT_FALSE(parseCallback(broken));
  Url noHost = *url;
  noHost.host.reset();
  EXPECT_FALSE(parseCallback(noHost));
}

TEST(ParseCallback, CopesWithVeryLongInput) {
  std::string pair(1 << 20, 'p');
  EXPECT_EQ(parseCallback("vesk-server://paired?pair=" + pair + "&grant=g"), (PairingCallback{pair, "g"}));
  std::string many;
  for (int i = 0; i < 100000; ++i) many += "x=1&";
  EXPECT_EQ(parseCallback("vesk-server://paired?" + many + "grant=g&pair=p"), (PairingCallback{"p", "g"}));
}

}  // namespace
}  // namespace vesk
