#pragma once

#include <optional>
#include <string>

#include "base/scoped_override.hpp"

namespace vesk {

// Every external program the system runs.
enum class Program { launchctl, tar, hdiutil, spctl, ditto, xattr, open, sh, scutil };

// The one table of external programs. tar and sh are the real ones; launchctl
// (over the user's service manager), ditto, xattr and open are the small stand-ins
// shipped beside the executable (in libexec under the resources); hdiutil, spctl
// and scutil keep their macOS paths and so fail to start on Linux, which their
// callers already handle.
std::string programPath(Program program);

// The name a program goes by in the table ("ditto" for Program::ditto).
std::string programName(Program program);

namespace testing_only {
// Points one entry of the table at another file (a recording stand-in) for its
// scope, and puts back the entry it had before. Only tests use it; nothing in the
// environment does.
class ScopedProgram {
 public:
  ScopedProgram(Program program, std::string path);

 private:
  ScopedOverride<std::optional<std::string>> override_;
};
}  // namespace testing_only

}  // namespace vesk
