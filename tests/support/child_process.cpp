/*
 * Keeps a table of named bodies filled during static initialization and, when the first argument
 * carries the flag, runs the one it names and turns its checks into an exit status.
 */
#include "support/child_process.hpp"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <map>

namespace vesk::test {

namespace {
constexpr const char* childFlag = "--vesk-test-child=";

// Function-local, so the map exists even when a registration in another source file runs first
// during static initialization.
std::map<std::string, ChildBody>& children() {
  static std::map<std::string, ChildBody> registered;
  return registered;
}
}  // namespace

// A name already taken keeps its first body, and the result is false.
bool registerChild(const char* name, ChildBody body) { return children().emplace(name, body).second; }

std::string childArgument(const std::string& name) { return childFlag + name; }

int runChildIfAsked(int argc, char** argv) {
  if (argc < 2 || std::strncmp(argv[1], childFlag, std::strlen(childFlag)) != 0) return -1;
  std::string name = argv[1] + std::strlen(childFlag);
  auto found = children().find(name);
  if (found == children().end()) {
    std::fprintf(stderr, "no test child named %s\n", name.c_str());
    return 2;
  }
  // Outside a test, GoogleTest still prints each failed check and keeps it here.
  found->second();
  bool failed = ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed();
  std::printf("test child %s: %s\n", name.c_str(), failed ? "failed" : "passed");
  std::fflush(stdout);
  return failed ? 1 : 0;
}

}  // namespace vesk::test
