#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/url.hpp"

namespace vesk {

// The pairing's id and grant from the command line's browser pairing callback,
// "vesk-server://paired?pair=…&grant=…".
struct PairingCallback {
  std::string pair;
  std::string grant;
  bool operator==(const PairingCallback&) const = default;
};

// Nothing unless the URL is a complete pairing callback: the callback scheme
// exactly, the host "paired", and a first "pair" and a first "grant" item that
// each hold a non-empty value.
std::optional<PairingCallback> parseCallback(const Url& url);
// The same for a text, which must parse as a URL as it stands.
std::optional<PairingCallback> parseCallback(std::string_view text);

}  // namespace vesk
