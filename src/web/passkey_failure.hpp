#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "base/errors.hpp"

namespace vesk {

// A failure answer for the page: a fixed word ("failed", "refused", "unavailable",
// "busy", "cancelled" or "excluded") and a short message.
struct PasskeyFailure : Error {
  PasskeyFailure(std::string error, std::string message);

  std::string error;
  std::string message;

  // {"ok": false, "error": …, "message": …}, the shape every failure reaches the page in.
  nlohmann::json reply() const;

  bool operator==(const PasskeyFailure& other) const { return error == other.error && message == other.message; }
};

}  // namespace vesk
