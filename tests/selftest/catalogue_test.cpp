/*
 * Runs the real catalogue of checks inside the test process, first as built and then with one
 * fault injected at a time. Output is collected through the two stream functions, so a test can
 * compare the exact report. Each fault is a scoped object that has to stay alive during the run
 * and be gone before the next one.
 */
#include "selftest/selftest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/programs.hpp"
#include "platform/entitlements.hpp"
#include "platform/web/web_preferences.hpp"

namespace vesk::SelfTest {
namespace {

// The test binary has no stand-ins beside it, so ditto is the one the build ships.
class SelfTestCatalogue : public ::testing::Test {
 protected:
  // As a fixture member it is in force for the whole of each test; a fault that replaces ditto
  // does so in a shorter scope within it.
  testing_only::ScopedProgram ditto_{Program::ditto, VESK_SOURCE_DIR "/resources/bin/ditto"};

  struct Outcome {
    int status;
    std::string out;
    std::string err;
  };

  static Outcome run() {
    Outcome outcome{0, "", ""};
    // The lines arrive as views and are appended to strings at once, so nothing depends on how
    // long the views stay valid.
    Streams streams{[&](std::string_view line) { outcome.out += line; },
                    [&](std::string_view line) { outcome.err += line; }};
    outcome.status = runCatalogue(catalogue(), streams);
    return outcome;
  }
};

TEST_F(SelfTestCatalogue, PassesOnThisBuild) {
  Outcome outcome = run();
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "selftest: ok\n");
  EXPECT_EQ(outcome.status, 0);
}

TEST_F(SelfTestCatalogue, SelftestWritesOnlyOkToStandardOutput) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // This entry point takes no streams, so the process's own standard output and error are captured
  // around the call.
  int status = selftest();
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "selftest: ok\n");
  EXPECT_EQ(err, "");
}

// Each fault breaks one rule or set-up through a test seam; the report names that
// check alone, so every other check (later groups included) still ran and passed.
TEST_F(SelfTestCatalogue, ABrokenRuleFailsItsOwnCheckOnly) {
  using nlohmann::json;
  using Scope = std::shared_ptr<void>;
  const std::string domains = "com.apple.developer.associated-domains";
  struct Fault {
    const char* what;
    // Returns the fault as a shared pointer to void, so one table can hold scopes of different
    // types. The pointer remembers how to destroy the real object, and releasing it runs the right
    // destructor.
    std::function<Scope()> inject;
    std::string line;  // the one line expected, or its beginning when `exact` is false
    // False where the message ends in details from a failing program or file, which the test does
    // not pin down.
    bool exact;
  };
  const Fault faults[] = {
      {"an engine without its feature list",
       [] {
         return std::make_shared<testing_only::ScopedWebFeatures>(
             testing_only::WebFeatureInterface{.missingSelectors = {WebPreferences::featuresSelector}});
       },
       "selftest: FAILED the page at the display's rate (WebKit's near-60 fps feature off)\n", true},
      {"no tar", [] { return std::make_shared<testing_only::ScopedProgram>(Program::tar, "/nonexistent/tar"); },
       "selftest: FAILED the code: ", false},
      {"a ditto that fails",
       [] { return std::make_shared<testing_only::ScopedProgram>(Program::ditto, VESK_TEST_BIN "/ditto-failing"); },
       "selftest: FAILED the swap: ditto-failing failed: ", false},
      {"passkey domains without a provisioning profile",
       [&] {
         // The entitlement alone is not enough: without a profile the check fails, with the same
         // line as for a different site below.
         return std::make_shared<testing_only::ScopedEntitlements>(
             json{{domains, {"webcredentials:id.passkey-site.test"}}});
       },
       "selftest: FAILED this build's passkey sites, its associated domains\n", true},
      {"another passkey site",
       [&] {
         return std::make_shared<testing_only::ScopedEntitlements>(json{{domains, {"webcredentials:other.test"}}});
       },
       "selftest: FAILED this build's passkey sites, its associated domains\n", true},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    Outcome outcome;
    {
      // Lives exactly as long as the run. Leaving the block lifts the fault, so the next one
      // starts from the normal set-up and two faults never overlap.
      Scope scope = fault.inject();
      outcome = run();
    }
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    if (fault.exact) {
      EXPECT_EQ(outcome.err, fault.line);
    } else {
      EXPECT_TRUE(outcome.err.starts_with(fault.line)) << outcome.err;
      // Counting line ends makes up for comparing only the beginning: exactly one means that no
      // other check reported a failure.
      EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    }
  }
}

}  // namespace
}  // namespace vesk::SelfTest
