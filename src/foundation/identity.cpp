#include "foundation/identity.hpp"

#include "base/utf8.hpp"

#include "base/errors.hpp"
#include "base/process.hpp"
#include "base/programs.hpp"
#include "base/sha256.hpp"
#include "base/system.hpp"

namespace vesk {
namespace {}  // namespace

std::string sha256Hex(std::string_view s) { return Sha256::hex(s); }

std::string machineID() {
  // Only a hash leaves the Mac, never the raw id.
  std::string id = platformUUID().value_or(computerName().value_or("unknown"));
  // The prefix is part of the hashed text, so changing it would give every Mac a new id.
  return sha256Hex("vesk-mac:" + id);
}

std::optional<std::string> SCDynamicStoreHostName() {
  ProcessOptions options;
  options.mergeStderr = false;
  ProcessResult result;
  try {
    // LocalHostName is the setting read here; an exception, a non-zero exit or blank output all
    // lead hostName to processHostName.
    result = runProcess(programPath(Program::scutil), {"--get", "LocalHostName"}, options);
  } catch (const Error&) {
    return std::nullopt;
  }
  std::string name(trimWhitespaceAndNewlines(result.text()));
  if (result.status != 0 || name.empty()) return std::nullopt;
  return name;
}

std::string hostName() {
  if (auto name = SCDynamicStoreHostName()) return *name;
  return processHostName();
}

std::string osVersion() {
  OSVersion version = operatingSystemVersion();
  return "macOS " + std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch) + " (x86_64)";
}

}  // namespace vesk
