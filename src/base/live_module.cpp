/*
 * Loads a shared library at most once per process and looks up C functions in it by name. The
 * availability check and the lookup share one cached handle, so the first of them to run outside a
 * headless scope settles the outcome for the rest of the process.
 */
#include "base/live_module.hpp"

#include <cstdlib>
#include <dlfcn.h>
#include <optional>

#include "base/bundle.hpp"

namespace vesk::live {
namespace {

constexpr const char* moduleName = "libvesk-live.so";

std::filesystem::path& testPath() {
  static std::filesystem::path path;
  return path;
}

bool& forcedHeadless() {
  static bool headless = false;
  return headless;
}

bool displayNamed() {
  auto named = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  return named("DISPLAY") || named("WAYLAND_DISPLAY");
}

void* loadOnce() {
  // A null result is cached like a good one, so a failed first attempt is not repeated, even if a
  // display or the file turns up later.
  static void* handle = [] () -> void* {
    if (!displayNamed()) return nullptr;
    void* module = ::dlopen(modulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto open = reinterpret_cast<int (*)()>(::dlsym(module, "vesk_live_open"));
    if (!open || !open()) return nullptr;  // kept loaded: GTK cannot be unloaded safely
    return module;
  }();
  return handle;
}

}  // namespace

std::filesystem::path modulePath() {
  if (!testPath().empty()) return testPath();
  if (auto bundle = bundlePath()) return *bundle / "Contents/Frameworks" / moduleName;
  return executablePath().parent_path() / moduleName;
}

void setModulePathForTesting(const std::filesystem::path& path) { testPath() = path; }

// The override is tested first, so a call inside a headless scope does not trigger the one load
// attempt.
bool available() { return !forcedHeadless() && loadOnce() != nullptr; }

void* symbol(const char* name) {
  if (!available()) return nullptr;
  return ::dlsym(loadOnce(), name);
}

ScopedHeadless::ScopedHeadless() : headless_(forcedHeadless(), true) {}

}  // namespace vesk::live
