#pragma once

#include <filesystem>

#include "base/live_entry_points.hpp"
#include "base/live_web_entry_points.hpp"
#include "base/scoped_override.hpp"

namespace vesk::live {

// The live desktop (real windows and alerts, the status item, the session bus)
// lives in a module of its own, loaded only when the application starts on a
// display: the GTK libraries take longer to load than any command-line mode takes
// to run, so those modes never load them. The web engine is a second module,
// loaded only with the first web view or data store (`VESK_LIVE_WEB_ENTRY`): its
// libraries take several times longer to load again, and the sign-in window and
// the status item never need them.
//
// The module calls back into the executable (which exports its symbols) and offers
// its parts as the C functions of base/live_entry_points.hpp, which
// `VESK_LIVE_ENTRY` finds by name. A module whose stamp is not this build's is
// never opened: the application runs without a display, and says so in the
// system log.

// Loads the module and opens the display, once per process; false without a
// display (neither DISPLAY nor WAYLAND_DISPLAY is set), without the module, or when
// the display cannot be opened. Main thread only.
bool available();

// A function of the loaded module by its C name; null when the module is not
// loaded or has no such function. Callers use `VESK_LIVE_ENTRY`, which types it.
void* symbol(const char* name);

// The loaded module's entry point `name` (one of base/live_entry_points.hpp),
// typed by its declaration there; null when the module is not loaded.
#define VESK_LIVE_ENTRY(name) (reinterpret_cast<decltype(&name)>(::vesk::live::symbol(#name)))

// A function of the web engine module (base/live_web_entry_points.hpp) by its C
// name, loading that module on the first call: null when the desktop module is not
// available, or the engine module is missing, does not load or is of another build
// (logged). Main thread only. Callers use `VESK_LIVE_WEB_ENTRY`, which types it.
void* webSymbol(const char* name);

#define VESK_LIVE_WEB_ENTRY(name) (reinterpret_cast<decltype(&name)>(::vesk::live::webSymbol(#name)))

// The stamp of this build, which the module must answer.
const char* stamp();

// Loads the module at `path` and opens the display (what `available` does once,
// with `modulePath()`): its handle, or null when it does not load, is of another
// build, or cannot open the display.
void* load(const std::filesystem::path& path);

// Loads the web engine module at `path` (what `webSymbol` does once, beside the
// desktop module): its handle, or null when it is missing, does not load or is of
// another build.
void* loadWeb(const std::filesystem::path& path);

// Where the module is looked for: beside the executable, or in a bundle's
// Contents/Frameworks.
std::filesystem::path modulePath();

namespace testing_only {

// Loads the module from this path instead (an empty path restores the default).
// Has effect only before the first `available()`.
void setModulePath(const std::filesystem::path& path);

// Keeps the headless model in its scope even on a display.
class ScopedHeadless {
 public:
  ScopedHeadless();

 private:
  ScopedOverride<bool> headless_;
};

}  // namespace testing_only

}  // namespace vesk::live
