#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vesk::UpdateSwap {

// Where the new copy is made before the exchange: a hidden sibling of `target`
// named after process `pid`.
std::filesystem::path hiddenCopy(const std::filesystem::path& target, pid_t pid);

// Puts a copy of the bundle at `newApp` in the place of the bundle at `target` in
// one atomic exchange, then removes the old bundle and `newApp`. A failed copy
// throws ditto's InstallError; a failed exchange throws UpdateError "couldn't swap
// the app: ..." and leaves `target` as it was.
void swap(const std::filesystem::path& newApp, const std::filesystem::path& target);

// The shell's arguments that open `app` again once process `pid` has gone, with
// "--background" (in the menu bar only) or "--relaunched" (as the person opens it).
// Every path is a positional argument, never part of the script's text.
std::vector<std::string> relaunchArguments(pid_t pid, const std::filesystem::path& app, bool background);

// Starts the relaunch shell detached, in a new session; throws SystemError when
// the shell cannot start.
void startRelaunch(pid_t pid, const std::filesystem::path& app, bool background);

// Starts the relaunch shell for this process, then asks the application to end.
// When the shell cannot start, the application keeps running (nothing would open
// it again) and UpdateError "couldn't start Vesk again: ..." is thrown.
void relaunch(const std::filesystem::path& app, bool background);

}  // namespace vesk::UpdateSwap
