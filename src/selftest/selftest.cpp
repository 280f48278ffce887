/*
 * Hands runCatalogue two groups of checks, a lambda that runs the rules before the passkeys and
 * the scratch home function, together with the standard streams.
 */
#include "selftest/selftest.hpp"

#include "selftest/passkey_checks.hpp"
#include "selftest/rule_checks.hpp"
#include "selftest/scratch_home_checks.hpp"

namespace vesk {

namespace SelfTest {

Catalogue catalogue() {
  return {[](Run& run) {
            checkRules(run);
            checkPasskeys(run);
          },
          &checkScratchHome};
}

}  // namespace SelfTest

int selftest() { return SelfTest::runCatalogue(SelfTest::catalogue(), SelfTest::standardStreams()); }

}  // namespace vesk
