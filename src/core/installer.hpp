#pragma once

#include <chrono>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "foundation/paths.hpp"

namespace vesk {

// A failed install step; its text is the whole sentence shown to the person.
class InstallError : public Error {
 public:
  explicit InstallError(std::string description) : Error(std::move(description)) {}
};

// Everything installed outside the application bundle: programs run, the worker's
// tools and code, and (launch_agents.hpp) the launchd agents. It holds no state.
namespace Installer {

// The folder the application's own tools live under ("bin" inside it): the bundle's
// resource folder, or the executable's folder without a bundle.
std::optional<std::filesystem::path> mainResources();

// Runs the program at `path` and waits for it; its standard output and standard error
// come back interleaved, as one text (empty when the bytes are not UTF-8). With `check`
// a non-zero status (a signal counts) throws InstallError "<program> failed: <output>".
// A program that cannot be started throws the system's error. With a time-out, a
// program still running then is killed, which counts as a failure.
std::string run(const std::string& path, const std::vector<std::string>& args, bool check = true,
                std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// The first executable file called `name` in the resources' bin folder, ~/.local/bin,
// /opt/homebrew/bin, /usr/local/bin and /usr/bin; else nothing.
std::optional<std::string> tool(const std::string& name, const Paths& paths,
                                const std::optional<std::filesystem::path>& resources = mainResources());

// The worker's PATH: the application's own tools, then the person's, then the system's.
std::string workerPath(const Paths& paths, const std::optional<std::filesystem::path>& resources = mainResources());

// Whether the Claude Code tool lies in one of its usual places.
bool claudeInstalled(const Paths& paths);

// Checks every entry of a gzip-compressed tar archive of the worker's code (see
// codeRefusal) and moves its "scripts" and "assets" into the worker folder, the
// replaced ones kept as "scripts.prev" and "assets.prev". A failure leaves the worker
// folder as it was; a kill during the swap may leave it part done, and the next
// install mends that. It first sweeps what installs that were killed left, in the
// worker folder and in the temporary folder.
void installCode(std::string_view data, const Paths& paths);

// Removes the hidden copies that an install makes in the worker folder while it
// swaps the code in, as an install killed midway leaves them.
void sweepLeftovers(const Paths& paths);

// Writes the worker's name and a newline to the name file, atomically.
void writeName(const std::string& name, const Paths& paths);

}  // namespace Installer
}  // namespace vesk

#include "core/launch_agents.hpp"
