#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(Utf8, TrimsOnlyWellFormedWhiteSpaceAndNewlines) {
  EXPECT_EQ(trimWhitespaceAndNewlines("\u00a0 x \u3000"), "x");
  EXPECT_EQ(trimWhitespaceAndNewlines(" \xc2 "), "\xc2");
  EXPECT_EQ(trimWhitespaceAndNewlines("\xe3\x80"), "\xe3\x80");
  EXPECT_EQ(trimWhitespaceAndNewlines("\x80\x80\x80\x80\x80"), "\x80\x80\x80\x80\x80");
  EXPECT_EQ(trimWhitespaceAndNewlines("\xe0\x80\xa0x"), "\xe0\x80\xa0x");  // an overlong blank
  EXPECT_EQ(trimWhitespaceAndNewlines(" \n "), "");
}

}  // namespace
}  // namespace vesk
