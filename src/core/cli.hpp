#pragma once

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
// Checks an update disk image the way the updater would.
int checkUpdate(const std::filesystem::path& dmg);

// One line of standard input without its line end; nothing when input ended first.
std::optional<std::string> readLine();

}  // namespace CLI
}  // namespace vesk
