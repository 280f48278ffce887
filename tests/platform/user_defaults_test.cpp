#include "platform/user_defaults.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vesk {
namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_only::reset(defaults); }
  void TearDown() override { testing_only::reset(defaults); }
  UserDefaults& defaults = UserDefaults::standard();
};

TEST_F(UserDefaultsTest, AValueOfTheOtherTypeReadsAsAbsent) {
  defaults.set("text", std::string("Fill"));
  defaults.set("flag", true);
  EXPECT_EQ(defaults.string("text"), "Fill");
  EXPECT_TRUE(defaults.boolean("flag"));
  EXPECT_FALSE(defaults.boolean("text"));
  EXPECT_EQ(defaults.string("flag"), std::nullopt);
  EXPECT_EQ(defaults.string("missing"), std::nullopt);

  defaults.set("text", false);  // a key takes the type of its latest value
  EXPECT_EQ(defaults.string("text"), std::nullopt);
  defaults.remove("flag");
  EXPECT_FALSE(defaults.boolean("flag"));
}

// Writers and readers on several threads at once: the store must stay whole
// (the sanitizer builds see a missing lock here).
TEST_F(UserDefaultsTest, ThreadsMayReadAndWriteAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      std::string key = "key" + std::to_string(t % 2);
      for (int i = 0; i < 500; ++i) {
        defaults.set(key, std::string(i % 7 + 20, 'x'));
        defaults.set("shared", i % 2 == 0);
        auto text = defaults.string(key);
        EXPECT_TRUE(text && text->size() >= 20);
        (void)defaults.boolean("shared");
        if (i % 50 == 0) defaults.remove("shared");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(defaults.string("key0").has_value());
}

}  // namespace
}  // namespace vesk
