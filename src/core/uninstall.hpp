#pragma once

#include <optional>
#include <string>

#include "foundation/paths.hpp"

namespace vesk::Installer {

// The local half of a disconnect: stops and removes this application's worker
// agent, deletes the worker token and state.json. Never fails.
void disconnect(const Paths& paths, const std::string& server);

// The local half of an uninstall: everything the application installed outside
// its bundle, and the sibling application. Never fails; the logs, the update
// cache and the bundle itself stay.
void uninstall(const Paths& paths, const std::optional<std::string>& server);

}  // namespace vesk::Installer
