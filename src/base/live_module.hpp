#pragma once

#include <filesystem>

#include "base/scoped_override.hpp"

namespace vesk::live {

// The live desktop (real windows and alerts, the web engine, the status item, the
// session bus) lives in a module of its own, loaded only when the application
// starts on a display: the GTK and web-engine libraries take longer to load than
// any command-line mode takes to run, so those modes never load them.
//
// The module calls back into the executable (which exports its symbols) and offers
// its parts as C functions that `symbol` finds by name.

// Loads the module and opens the display, once per process; false without a
// display (neither DISPLAY nor WAYLAND_DISPLAY is set), without the module, or when
// the display cannot be opened. Main thread only.
bool available();

// A function of the loaded module by its C name; null when the module is not
// loaded or has no such function.
void* symbol(const char* name);

// Where the module is looked for: beside the executable, or in a bundle's
// Contents/Frameworks.
std::filesystem::path modulePath();

// Tests only: load the module from this path instead (an empty path restores the
// default). Has effect only before the first `available()`.
void setModulePathForTesting(const std::filesystem::path& path);

// Tests only: keeps the headless model in its scope even on a display.
class ScopedHeadless {
 public:
  ScopedHeadless();

 private:
  ScopedOverride<bool> headless_;
};

}  // namespace vesk::live
