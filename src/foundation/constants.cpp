/*
 * Implements the settings hook as a stub that ignores its argument.
 */
#include "foundation/constants.hpp"

namespace vesk {

std::optional<std::string> testing(const std::string&) { return std::nullopt; }

}  // namespace vesk
