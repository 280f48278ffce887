/*
 * Checks a value that holds one of several case types: where it starts, how its case is read and
 * when two values are equal.
 */
#include "base/one_of.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace vesk {
namespace {

struct Waiting {
  bool operator==(const Waiting&) const = default;
};
struct Named {
  std::string name;
  bool operator==(const Named&) const = default;
};
// Has the same field as Named, so nothing but the case itself can tell the two apart.
struct Renamed {
  std::string name;
  bool operator==(const Renamed&) const = default;
};

// The initial case is deliberately not the first, so a value that starts on
// index 0 shows.
struct Sample : OneOf<Waiting, Named, Renamed, Waiting> {
  using OneOf::OneOf;
};

TEST(OneOf, ANewValueIsTheInitialCaseWhereverItIsDeclared) {
  Sample sample;
  EXPECT_TRUE(sample.is<Waiting>());
  EXPECT_FALSE(sample.is<Named>());
  // Waiting is declared third among the cases, after Named and Renamed, so its index is 2.
  EXPECT_EQ(sample.index(), 2u);
}

TEST(OneOf, ReadsTheCaseItHoldsAndRefusesAnother) {
  Sample sample = Named{"studio"};
  EXPECT_TRUE(sample.is<Named>());
  EXPECT_EQ(sample.as<Named>().name, "studio");
  EXPECT_THROW(sample.as<Renamed>(), std::bad_variant_access);
}

TEST(OneOf, EqualOnlyForTheSameCaseWithTheSameValue) {
  struct Case {
    Sample a, b;
    bool equal;
  };
  // The last two rows compare a fresh value: it equals Waiting, its initial case, and differs from
  // Named even when the name is empty.
  for (const Case& c : {
           Case{Named{"a"}, Named{"a"}, true},
           Case{Named{"a"}, Named{"b"}, false},
           Case{Named{"a"}, Renamed{"a"}, false},  // same fields, another case
           Case{Sample(), Waiting{}, true},
           Case{Sample(), Named{""}, false},
       }) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.index() << " vs " << c.b.index();
    EXPECT_EQ(c.a != c.b, !c.equal);
  }
}

}  // namespace
}  // namespace vesk
