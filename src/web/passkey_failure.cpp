/*
 * Builds a failure answer whose word and message serve both as an Error and as JSON.
 */
#include "web/passkey_failure.hpp"

namespace vesk {

PasskeyFailure::PasskeyFailure(std::string error, std::string message)
    : Error(message), error(std::move(error)), message(std::move(message)) {}

nlohmann::json PasskeyFailure::reply() const { return {{"ok", false}, {"error", error}, {"message", message}}; }

}  // namespace vesk
