/*
 * Resolves each Program value to an executable path. programPath looks first in a table of
 * overrides, one slot per program, and falls back to builtIn when the slot is empty. ScopedProgram
 * fills a slot for its lifetime through ScopedOverride, which takes the same mutex as programPath.
 */
#include "base/programs.hpp"

#include <array>
#include <mutex>

#include "base/bundle.hpp"

namespace vesk {
namespace {

std::mutex overridesLock;
// One slot per program, by its value in the enumeration.
std::array<std::optional<std::string>, static_cast<std::size_t>(Program::scutil) + 1> overrides;

// Takes no lock itself: a caller must hold overridesLock to read or write the slot. The table is
// sized from scutil, so an enumerator added after it would make at() throw.
std::optional<std::string>& overrideOf(Program program) { return overrides.at(static_cast<std::size_t>(program)); }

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
    // The path is copied out under the lock, because a ScopedProgram on another thread may replace
    // the string.
    std::lock_guard lock(overridesLock);
    if (const auto& path = overrideOf(program)) return *path;
  }
  return builtIn(program);
}

namespace testing_only {

ScopedProgram::ScopedProgram(Program program, std::string path)
    : override_(overrideOf(program), std::move(path), overridesLock) {}

}  // namespace testing_only

}  // namespace vesk
