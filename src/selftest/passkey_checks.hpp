#pragma once

#include "selftest/run.hpp"

namespace vesk::SelfTest {

// The passkey bridge's rules (sites, frames, related origins, requests, answers,
// failure words), this build's passkey domains and the text naming the system.
// None writes a file.
void checkPasskeys(Run& run);

}  // namespace vesk::SelfTest
