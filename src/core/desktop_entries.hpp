#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/paths.hpp"

namespace vesk::Installer {

// The desktop's files for the application, in the person's home like the launchd
// agents: the autostart entry that opens it at login (beside the login agent), and
// the application's entry that makes it the handler of vesk:// links.
std::filesystem::path autostartEntry(const Paths& paths);    // ~/.config/autostart/ai.zyv.vesk-mac.desktop
std::filesystem::path applicationEntry(const Paths& paths);  // ~/.local/share/applications/ai.zyv.vesk-mac.desktop
std::filesystem::path mimeApps(const Paths& paths);          // ~/.config/mimeapps.list

// The Exec value that starts `program` (made absolute, in quotes only when it needs
// them) with `arguments`, which are taken as written (field codes such as %u, or
// plain flags). Throws Error for a path no entry can carry: bytes that are not
// UTF-8, a control character other than tab, newline and carriage return, or "=".
std::string desktopExec(const std::string& program, const std::vector<std::string>& arguments);

// Writes (throwing the file system's error) or removes (never failing) the
// autostart entry that opens `executable` with --background.
void writeAutostartEntry(const Paths& paths, const std::string& executable);
void removeAutostartEntry(const Paths& paths);

// Writes the application's entry for `executable` and names it the default handler
// of vesk:// links in mimeapps.list, keeping everything else there and the file's
// mode; a link is written through. A mimeapps.list that is not a plain key file
// within the bound of the home's files (a folder, a pipe, a device, a huge file, a
// link to nothing) is left alone, never blocking, and reported. Throws.
void installApplicationEntry(const Paths& paths, const std::string& executable);
// Removes the entry and this application's lines of mimeapps.list. Never fails.
void removeApplicationEntry(const Paths& paths);

}  // namespace vesk::Installer
