#include "base/programs.hpp"

#include <map>
#include <mutex>

#include "base/bundle.hpp"

namespace vesk {
namespace {

std::mutex overridesLock;
std::map<Program, std::string> overrides;

std::string shipped(const char* name) { return (resourcesPath() / "libexec" / name).string(); }

std::string builtIn(Program program) {
  switch (program) {
    case Program::launchctl: return shipped("launchctl");
    case Program::tar: return "/usr/bin/tar";
    case Program::hdiutil: return "/usr/bin/hdiutil";
    case Program::spctl: return "/usr/sbin/spctl";
    case Program::ditto: return shipped("ditto");
    case Program::xattr: return shipped("xattr");
    case Program::open: return shipped("open");
    case Program::sh: return "/bin/sh";
    case Program::scutil: return "/usr/sbin/scutil";
  }
  return "";
}

}  // namespace

std::string programName(Program program) {
  switch (program) {
    case Program::launchctl: return "launchctl";
    case Program::tar: return "tar";
    case Program::hdiutil: return "hdiutil";
    case Program::spctl: return "spctl";
    case Program::ditto: return "ditto";
    case Program::xattr: return "xattr";
    case Program::open: return "open";
    case Program::sh: return "sh";
    case Program::scutil: return "scutil";
  }
  return "";
}

std::string programPath(Program program) {
  {
    std::lock_guard lock(overridesLock);
    auto found = overrides.find(program);
    if (found != overrides.end()) return found->second;
  }
  return builtIn(program);
}

namespace testing_only {

void overrideProgram(Program program, std::string path) {
  std::lock_guard lock(overridesLock);
  overrides[program] = std::move(path);
}

void resetPrograms() {
  std::lock_guard lock(overridesLock);
  overrides.clear();
}

}  // namespace testing_only

}  // namespace vesk
