/*
 * Checks the text of generated UUIDs against the upper-case version 4 pattern, and collects a
 * thousand of them in a set, where a repeat would leave fewer entries.
 */
#include "base/uuid.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace vesk {
namespace {

TEST(RandomUUID, IsUpperCaseVersionFourInTheUsualGroups) {
  std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  for (int i = 0; i < 20; ++i) {
    std::string uuid = randomUUID();
    EXPECT_TRUE(std::regex_match(uuid, shape)) << uuid;
  }
}

TEST(RandomUUID, NeverRepeats) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(randomUUID());
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace vesk
