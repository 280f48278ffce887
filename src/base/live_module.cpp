#include "base/live_module.hpp"

#include <cstdlib>
#include <dlfcn.h>
#include <optional>
#include <string>
#include <type_traits>

#include "base/bundle.hpp"
#include "base/system_log.hpp"

namespace vesk::live {
namespace {

constexpr const char* moduleName = "libvesk-live.so";
constexpr const char* webModuleName = "libvesk-live-web.so";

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
  static void* handle = []() -> void* {
    if (!displayNamed()) return nullptr;
    return load(modulePath());
  }();
  return handle;
}

// A module of another build would call into this executable's classes as that
// build laid them out: it is left unopened (and loaded, since the libraries it
// brought cannot be unloaded safely). Both modules' stamps are asked for alike.
bool ofThisBuild(void* module, const std::filesystem::path& path, const char* stampName, const char* what,
                 const char* fallback) {
  static_assert(std::is_same_v<decltype(&vesk_live_stamp), decltype(&vesk_live_web_stamp)>);
  auto moduleStamp = reinterpret_cast<decltype(&vesk_live_stamp)>(::dlsym(module, stampName));
  std::string theirs = moduleStamp ? moduleStamp() : "none";
  if (theirs == stamp()) return true;
  systemLog(std::string(what) + " " + path.string() + " is of another build (stamp " + theirs + ", this build's " +
            stamp() + "): " + fallback);
  return false;
}

// Opens the module at `path`; null, logged when it is there, when it does not load.
void* openModule(const std::filesystem::path& path, const char* fallback) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module) return module;
  // One that is there but does not load is most likely of another build too.
  const char* why = ::dlerror();
  std::error_code ignored;
  if (std::filesystem::exists(path, ignored)) systemLog(std::string(why ? why : path.c_str()) + ": " + fallback);
  return nullptr;
}

constexpr const char* withoutDisplay = "running without a display";
constexpr const char* withoutEngine = "web views run without the engine";

}  // namespace

const char* stamp() { return VESK_LIVE_STAMP; }

std::filesystem::path modulePath() {
  if (!testPath().empty()) return testPath();
  if (auto bundle = bundlePath()) return *bundle / "Contents/Frameworks" / moduleName;
  return executablePath().parent_path() / moduleName;
}

// The override is tested first, so a call inside a headless scope does not trigger the one load
// attempt.
bool available() { return !forcedHeadless() && loadOnce() != nullptr; }

void* symbol(const char* name) {
  if (!available()) return nullptr;
  return ::dlsym(loadOnce(), name);
}

void* load(const std::filesystem::path& path) {
  void* module = openModule(path, withoutDisplay);
  if (!module) return nullptr;
  if (!ofThisBuild(module, path, "vesk_live_stamp", "the live desktop module", withoutDisplay)) return nullptr;
  auto open = reinterpret_cast<decltype(&vesk_live_open)>(::dlsym(module, "vesk_live_open"));
  if (!open || !open()) return nullptr;  // kept loaded: GTK cannot be unloaded safely
  return module;
}

void* loadWeb(const std::filesystem::path& path) {
  // Asked for only once the desktop module is there, so a missing one is a broken
  // install, not a start without a display.
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored)) {
    systemLog("the live web engine module " + path.string() + " is missing: " + withoutEngine);
    return nullptr;
  }
  void* module = openModule(path, withoutEngine);
  if (!module) return nullptr;
  if (!ofThisBuild(module, path, "vesk_live_web_stamp", "the live web engine module", withoutEngine)) return nullptr;
  return module;
}

// The engine's libraries load only with the first web view or data store: the
// windows and the status item of the desktop module never need them.
void* webSymbol(const char* name) {
  if (!available()) return nullptr;
  static void* handle = loadWeb(modulePath().parent_path() / webModuleName);
  return handle ? ::dlsym(handle, name) : nullptr;
}

namespace testing_only {

void setModulePath(const std::filesystem::path& path) { testPath() = path; }

ScopedHeadless::ScopedHeadless() : headless_(forcedHeadless(), true) {}

}  // namespace testing_only

}  // namespace vesk::live
