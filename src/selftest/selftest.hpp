#pragma once

#include "selftest/run.hpp"

namespace vesk {

// The built-in self-test of --selftest: runs every check, reports each failure on
// standard error and "selftest: ok" on standard output when none failed, and
// answers the exit status, 0 or 1. It writes only into a scratch home of its own.
int selftest();

namespace SelfTest {
// Every check of the self-test, in the order it runs.
Catalogue catalogue();
}  // namespace SelfTest

}  // namespace vesk
