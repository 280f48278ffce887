#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/programs.hpp"
#include "base/sha256.hpp"
#include "foundation/wire_records.hpp"

namespace vesk::UpdateVerify {

// The most an external program of the update or the move may take. Generous,
// as attaching an image or copying a bundle can be slow, but bounded, so that a
// hung program never keeps the updater busy for the life of the process.
inline constexpr std::chrono::minutes PROGRAM_TIMEOUT{10};

// The size of each read of the digest, so an image of any size needs only one
// piece in memory.
inline constexpr std::size_t DIGEST_PIECE = Sha256::FILE_PIECE;

// Runs one of the external programs and answers its standard output and standard
// error together (empty when not UTF-8). With `check`, a non-zero status (a
// signal or the time-out counts) throws InstallError "<program> failed: <output>".
// A program that cannot be started throws the system's error.
std::string run(Program program, const std::vector<std::string>& args, bool check = true);

// The SHA-256 of a file as 64 lower-case hexadecimal characters; the system's
// error when it cannot be opened or read.
std::string sha256(const std::filesystem::path& file);

// Nothing when the code at `path` is validly signed and meets `requirement`.
std::optional<std::string> signatureProblem(const std::filesystem::path& path, const std::string& requirement);

// Nothing when Gatekeeper takes the item as notarized Developer ID software;
// `type` is "open" for a disk image and "execute" for an application.
std::optional<std::string> gatekeeperProblem(const std::filesystem::path& path, const std::string& type);

// The checks of a copied application; `version` and `source` only when given.
// Throws UpdateError.
void checkApp(const std::filesystem::path& app, const std::optional<std::string>& version,
              const std::optional<std::string>& source);

// Checks the disk image, copies its Vesk.app into `dir` (made anew), checks the
// copy and answers its path. The image is detached and its mount folder removed
// however this ends. Blocks on the programs it runs: call it off the main thread.
std::filesystem::path stage(const std::filesystem::path& dmg, const MacAppInfo& info, const std::filesystem::path& dir);

}  // namespace vesk::UpdateVerify
