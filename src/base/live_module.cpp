#include "base/live_module.hpp"

#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <string>

#include "base/bundle.hpp"
#include "base/system_log.hpp"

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
  static void* handle = [] () -> void* {
    if (!displayNamed()) return nullptr;
    return load(modulePath());
  }();
  return handle;
}

// A module of another build would call into this executable's classes as that
// build laid them out: it is left unopened (and loaded, since the libraries it
// brought cannot be unloaded safely).
bool ofThisBuild(void* module, const std::filesystem::path& path) {
  auto moduleStamp = reinterpret_cast<decltype(&vesk_live_stamp)>(::dlsym(module, "vesk_live_stamp"));
  std::string theirs = moduleStamp ? moduleStamp() : "none";
  if (theirs == stamp()) return true;
  systemLog("the live desktop module " + path.string() + " is of another build (stamp " + theirs + ", this build's " +
            stamp() + "): running without a display");
  return false;
}

}  // namespace

const char* stamp() { return VESK_LIVE_STAMP; }

std::filesystem::path modulePath() {
  if (!testPath().empty()) return testPath();
  if (auto bundle = bundlePath()) return *bundle / "Contents/Frameworks" / moduleName;
  return executablePath().parent_path() / moduleName;
}

bool available() { return !forcedHeadless() && loadOnce() != nullptr; }

void* symbol(const char* name) {
  if (!available()) return nullptr;
  return ::dlsym(loadOnce(), name);
}

void* load(const std::filesystem::path& path) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    // One that is there but does not load is most likely of another build too.
    const char* why = ::dlerror();
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored)) {
      systemLog(std::string(why ? why : path.c_str()) + ": running without a display");
    }
    return nullptr;
  }
  if (!ofThisBuild(module, path)) return nullptr;
  auto open = reinterpret_cast<decltype(&vesk_live_open)>(::dlsym(module, "vesk_live_open"));
  if (!open || !open()) return nullptr;  // kept loaded: GTK cannot be unloaded safely
  return module;
}

namespace testing_only {

void setModulePath(const std::filesystem::path& path) { testPath() = path; }

ScopedHeadless::ScopedHeadless() : headless_(forcedHeadless(), true) {}

}  // namespace testing_only

}  // namespace vesk::live
