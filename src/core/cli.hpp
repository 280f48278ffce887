#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vesk {

class Core;

// The command-line modes that report results, and what they share: the JSON line
// writer and the runner of a mode's body with its exit code.
namespace CLI {

// One compact JSON line with sorted keys (slashes escaped) on standard output, in one write.
void out(const nlohmann::json& object);

// Runs `body` off the calling thread and blocks until it ends: 0, or 1 after an
// error, which is written as "vesk: " and its sentence on standard error.
int wait(const std::function<void()>& body);

int pair(Core& core, const std::string& server);
int signIn(Core& core, const std::string& server, bool server_too);
int status(Core& core);
// Checks an update disk image the way the updater would; a relative path is taken
// against the current folder.
int checkUpdate(const std::filesystem::path& dmg);

// The longest line standard input may hand over: an address the browser ended on
// is far shorter.
inline constexpr std::size_t STDIN_LINE_LIMIT = 64 * 1024;

// One line of standard input without its line end; nothing when input ended first
// or the line runs past STDIN_LINE_LIMIT bytes (then nothing more is read).
std::optional<std::string> readLine();

}  // namespace CLI
}  // namespace vesk
