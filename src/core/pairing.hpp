#pragma once

#include <string>

namespace vesk {

// Why this Mac can't be paired while a worker installed by the service's own
// command is present.
std::string otherInstallSentence(const std::string& name);

}  // namespace vesk
