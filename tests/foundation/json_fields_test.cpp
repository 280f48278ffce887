/*
 * Pins down how JSON fields are read and written, with each rejected input surfacing as a
 * DecodingError that callers can catch as one type.
 */
#include "foundation/json_fields.hpp"

#include <gtest/gtest.h>

#include "base/errors.hpp"

namespace vesk::json {
namespace {

TEST(JsonFields, IntegersMustBeIntegral) {
  EXPECT_EQ(requireInt(parseObject(R"({"n":600})"), "n"), 600);
  EXPECT_EQ(requireInt(parseObject(R"({"n":600.0})"), "n"), 600);
  EXPECT_THROW(requireInt(parseObject(R"({"n":600.5})"), "n"), DecodingError);
  // This is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one, so it must be
  // refused rather than wrap to -1.
  EXPECT_THROW(requireInt(parseObject(R"({"n":18446744073709551615})"), "n"), DecodingError);
  EXPECT_THROW(requireInt(parseObject(R"({"n":"600"})"), "n"), DecodingError);
}

TEST(JsonFields, NullReadsAsAbsentButWrongTypesFail) {
  auto object = parseObject(R"({"a":null,"b":"x","c":1})");
  EXPECT_FALSE(optionalString(object, "a"));
  EXPECT_FALSE(optionalString(object, "missing"));
  EXPECT_EQ(optionalString(object, "b"), "x");
  EXPECT_THROW(optionalString(object, "c"), DecodingError);
  EXPECT_THROW(requireString(object, "a"), DecodingError);
  EXPECT_THROW(optionalBool(object, "c"), DecodingError);
}

TEST(JsonFields, OnlyObjectsParse) {
  // "[]", "\"x\"" and "null" are valid JSON, so a successful parse alone is not enough.
  for (const char* body : {"", "[]", "\"x\"", "{", "null", "<html>"}) {
    EXPECT_THROW(parseObject(body), DecodingError) << body;
  }
}

TEST(JsonFields, CompactOutputEscapesSlashesAndSortsKeys) {
  Json value = {{"server", "https://a/b"}, {"again", false}};
  EXPECT_EQ(compactEscapingSlash(value), R"({"again":false,"server":"https:\/\/a\/b"})");
}

}  // namespace
}  // namespace vesk::json
