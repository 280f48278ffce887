#pragma once

#include "selftest/run.hpp"

namespace vesk::SelfTest {

// The rules that compute their answer from their arguments, the constants and the
// password database: addresses, callbacks, versions and update offers, the session
// cookie, the release build's places, script texts and origins, the move into
// Applications and this Mac's identity. None writes a file.
void checkRules(Run& run);

}  // namespace vesk::SelfTest
