#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/paths.hpp"

namespace vesk {

// The pairing state of this Mac as one of the person's servers, kept in
// `Paths::stateFile()`. Read leniently, written strictly.
struct State {
  std::string server;                // as normalizeServer gives it
  std::optional<std::string> name;   // this Mac's name as a server
  std::optional<double> pairedAt;    // seconds since 1970, fractions kept
  std::optional<std::string> owner;  // never written by this system, read back like the rest

  // The record in the file; nothing when it is missing, unreadable or not a State.
  static std::optional<State> load(const Paths& paths);
  // Creates the app's folder and replaces the file in one step; throws SystemError.
  void save(const Paths& paths) const;
  // Deletes the file; never fails.
  static void remove(const Paths& paths);

  // The file's bytes: pretty-printed, sorted keys, absent fields left out.
  std::string encode() const;
  // Nothing unless the bytes are a JSON object with a "server" string and
  // optional members of their types (null reads as absent).
  static std::optional<State> decode(std::string_view bytes);

  bool operator==(const State&) const = default;
};

}  // namespace vesk
