/*
 * Tests the runner with small catalogues made up on the spot. A catalogue has two groups of
 * checks, the second of which also receives the paths of a scratch home, and both report to the
 * same run. The run counts failures and writes a line for each, and the final status and the ok
 * line depend on that count.
 */
#include "selftest/run.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.hpp"

namespace vesk::SelfTest {
namespace {
namespace fs = std::filesystem;

// A run's two streams, as written.
struct Recorded {
  std::string out;
  std::string err;
  // The functions point back at this object, so it must stay in place and outlive whatever writes
  // to them.
  Streams streams() {
    return {[this](std::string_view line) { out += line; }, [this](std::string_view line) { err += line; }};
  }
};

TEST(SelfTestRun, AllPassingSaysOkOnlyAndRemovesTheScratchHome) {
  Recorded recorded;
  fs::path home;
  // Starts as true, so the expectation below fails if the second group never runs.
  bool existedBefore = true;
  Catalogue catalogue{[](SelfTest::Run& run) { run.check(true, "fine"); },
                      [&](SelfTest::Run& run, const Paths& paths) {
                        home = paths.home;
                        existedBefore = fs::exists(home);
                        // The group creates the home itself and nests folders in it, so the
                        // clean-up has to remove a whole tree.
                        fs::create_directories(home / "a/b");
                        run.check(true, "also fine");
                      }};
  EXPECT_EQ(runCatalogue(catalogue, recorded.streams()), 0);
  EXPECT_EQ(recorded.out, "selftest: ok\n");
  EXPECT_EQ(recorded.err, "");
  EXPECT_FALSE(existedBefore);
  EXPECT_EQ(home.parent_path(), fs::temp_directory_path());
  EXPECT_TRUE(home.filename().string().starts_with("vesk-selftest-"));
  EXPECT_FALSE(fs::exists(home));
}

TEST(SelfTestRun, FailuresAreReportedOneLineEachInOrderAndTheRunGoesOn) {
  // One failure and three both give status 1: the status says that something failed, not how much.
  for (int failing : {1, 3}) {
    Recorded recorded;
    std::vector<std::string> ran;
    Catalogue catalogue{[&](SelfTest::Run& run) {
                          for (int i = 0; i < 4; ++i) {
                            ran.push_back("c" + std::to_string(i));
                            // With failing at 3, checks 0 to 2 fail and check 3 passes, yet all
                            // four run and the second group still follows.
                            run.check(i >= failing, "check " + std::to_string(i));
                          }
                        },
                        [&](SelfTest::Run& run, const Paths&) {
                          ran.push_back("scratch");
                          // Both groups share one count, so the failures of the first are visible
                          // here.
                          EXPECT_EQ(run.failures(), failing);
                        }};
    EXPECT_EQ(runCatalogue(catalogue, recorded.streams()), 1);
    std::string expected;
    for (int i = 0; i < failing; ++i) expected += "selftest: FAILED check " + std::to_string(i) + "\n";
    EXPECT_EQ(recorded.err, expected);
    EXPECT_EQ(recorded.out, "");
    EXPECT_EQ(ran, (std::vector<std::string>{"c0", "c1", "c2", "c3", "scratch"}));
  }
}

TEST(SelfTestRun, ASetUpThatThrowsIsOneFailureWithTheErrorsText) {
  Recorded recorded;
  SelfTest::Run run(recorded.streams().err);
  bool later = false;
  EXPECT_FALSE(run.attempt("the code: ", [&] {
    // The line is made of the step's prefix, the error's message and the system's text for code 2.
    throw SystemError(2, "couldn't read b.tar.gz");
    later = true;
  }));
  EXPECT_FALSE(run.attempt("plists: ", [] { throw std::runtime_error("bad"); }));
  // An int carries no message, so the report falls back to a fixed text.
  EXPECT_FALSE(run.attempt("the swap: ", [] { throw 7; }));
  // Each failure must stay on one line: the inner line break becomes a space and the one at the
  // end is dropped, giving "a b".
  EXPECT_FALSE(run.attempt("the code: ", [] { throw Error("tar failed: a\nb\n"); }));
  EXPECT_TRUE(run.attempt("x: ", [] {}));
  EXPECT_FALSE(later);
  EXPECT_EQ(run.failures(), 4);
  EXPECT_EQ(recorded.err,
            "selftest: FAILED the code: couldn't read b.tar.gz: No such file or directory\n"
            "selftest: FAILED plists: bad\n"
            "selftest: FAILED the swap: unknown error\n"
            "selftest: FAILED the code: tar failed: a b\n");
}

TEST(SelfTestRun, AnExpectationThatThrowsHasFailed) {
  Recorded recorded;
  SelfTest::Run run(recorded.streams().err);
  // Passing a function lets the run catch what the expectation throws. The line carries just the
  // check's name, whereas attempt() adds the error's text.
  run.check("throws", []() -> bool { throw std::out_of_range("no such key"); });
  run.check("holds", [] { return true; });
  EXPECT_EQ(recorded.err, "selftest: FAILED throws\n");
}

// Distinct paths keep one run from finding or removing the scratch home of another in the same
// temporary folder.
TEST(SelfTestRun, EachRunHasItsOwnScratchHome) { EXPECT_NE(newScratchHome(), newScratchHome()); }

}  // namespace
}  // namespace vesk::SelfTest
