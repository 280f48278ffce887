#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "base/one_of.hpp"

namespace vesk {

// The cases of this Mac's connection phase, in their declared order.
struct OtherInstall {
  std::string name;  // the worker that someone else's command installed
  bool operator==(const OtherInstall&) const = default;
};
struct Connecting {
  std::string text;  // shown as it is; only the shell sets this case
  bool operator==(const Connecting&) const = default;
};
struct Connected {
  std::string name;
  std::optional<std::string> owner;
  bool operator==(const Connected&) const = default;
};
struct Offline {
  std::string name;
  std::string why;
  bool operator==(const Offline&) const = default;
};
struct Removed {
  std::string name;
  bool operator==(const Removed&) const = default;
};
struct NotPaired {
  bool operator==(const NotPaired&) const = default;
};

// This Mac as one of the person's servers. A new value is NotPaired, the state
// everything starts from.
struct Phase : OneOf<NotPaired, OtherInstall, Connecting, Connected, Offline, Removed, NotPaired> {
  using OtherInstall = vesk::OtherInstall;
  using Connecting = vesk::Connecting;
  using Connected = vesk::Connected;
  using Offline = vesk::Offline;
  using Removed = vesk::Removed;
  using NotPaired = vesk::NotPaired;

  using OneOf::OneOf;

  // The one-line status text of the menu bar, the settings and --status.
  std::string line() const;
  bool isConnected() const;
};

std::ostream& operator<<(std::ostream& out, const Phase& phase);

}  // namespace vesk
