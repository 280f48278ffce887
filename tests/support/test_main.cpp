// The main of every suite: a child part of a test when the arguments name one
// (see child_process.hpp), else the tests.
#include <gtest/gtest.h>

#include "support/child_process.hpp"

int main(int argc, char** argv) {
  int child = vesk::test::runChildIfAsked(argc, argv);
  if (child >= 0) return child;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
