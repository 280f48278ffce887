#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "foundation/paths.hpp"

namespace vesk::SelfTest {

// Where a run's report goes: each call is one line, newline included.
struct Streams {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};
// The process's standard output and standard error, each line in one write.
Streams standardStreams();

// One run of the catalogue: its failure count and the report of each check.
class Run {
 public:
  explicit Run(std::function<void(std::string_view)> err);

  // A passing check says nothing; a failing one counts and writes its label.
  void check(bool outcome, std::string_view label);
  // The same for an expectation computed now; one that throws has failed.
  void check(std::string_view label, const std::function<bool()>& expectation);

  // Runs a group's set-up steps. When one throws, the group reports one failed check,
  // `prefix` and the error's text on one line, and false tells it to skip what is left.
  bool attempt(std::string_view prefix, const std::function<void()>& steps);

  std::int64_t failures() const { return failures_; }

 private:
  std::function<void(std::string_view)> err_;
  std::int64_t failures_ = 0;
};

// The checks of a run, in their order: those that touch no file, then those that
// work in the scratch home.
struct Catalogue {
  std::function<void(Run&)> withoutFiles;
  std::function<void(Run&, const Paths&)> inScratchHome;
};

// A new scratch home under the temporary directory, named after a new UUID; it is
// not created here.
std::filesystem::path newScratchHome();

// Runs the catalogue, says "selftest: ok" when nothing failed, removes the scratch
// home and answers the exit status: 0 when nothing failed, else 1.
int runCatalogue(const Catalogue& catalogue, const Streams& streams);

}  // namespace vesk::SelfTest
