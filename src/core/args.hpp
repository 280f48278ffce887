#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// The command-line arguments without the program path, stored once by the
// process entry before anything else runs and only read afterwards.
const std::vector<std::string>& args();
void storeArgs(int argc, char** argv);
// The first element of the platform's argument list, empty when there was none.
const std::string& invokedAs();

// Whether `name` is one of the arguments, at any position, compared exactly.
bool flag(std::string_view name);

}  // namespace vesk
