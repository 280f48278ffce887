#pragma once

#include "foundation/paths.hpp"
#include "selftest/run.hpp"

namespace vesk::SelfTest {

// The checks that work in the scratch home `paths` (launchd agents, agent files,
// the runner, the worker's code, the update swap), then those of the running
// application bundle's licences and tools.
void checkScratchHome(Run& run, const Paths& paths);

}  // namespace vesk::SelfTest
