/*
 * Keeps the process's arguments in function-local statics that storeArgs fills and the other
 * functions read by reference. No lock guards them, so storing must be over before other threads
 * read.
 */
#include "core/args.hpp"

#include <algorithm>

namespace vesk {
namespace {

std::vector<std::string>& stored() {
  static std::vector<std::string> value;
  return value;
}

std::string& program() {
  static std::string value;
  return value;
}

}  // namespace

const std::vector<std::string>& args() { return stored(); }

void storeArgs(int argc, char** argv) {
  std::vector<std::string>& value = stored();
  value.clear();
  // The argument list may be empty or start with null.
  program() = argc > 0 && argv[0] ? argv[0] : "";
  for (int i = 1; i < argc; ++i) value.emplace_back(argv[i]);
}

const std::string& invokedAs() { return program(); }

bool flag(std::string_view name) {
  const std::vector<std::string>& all = args();
  return std::find(all.begin(), all.end(), name) != all.end();
}

}  // namespace vesk
