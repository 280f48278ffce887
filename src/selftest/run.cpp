#include "selftest/run.hpp"

#include <unistd.h>

#include <string>

#include "base/errors.hpp"
#include "base/fd.hpp"
#include "base/uuid.hpp"

namespace vesk::SelfTest {
namespace fs = std::filesystem;
namespace {

// An error's text as one line: a program's output quoted in it ends with a newline
// and may hold more, which would split the failure's line.
std::string oneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

Streams standardStreams() {
  // One write for the whole line, so concurrent writers never split it; a short
  // write (a pipe that is full) goes on with the rest. A stream that is gone is
  // nobody's to tell.
  return {[](std::string_view line) { (void)writeAll(STDOUT_FILENO, line); },
          [](std::string_view line) { (void)writeAll(STDERR_FILENO, line); }};
}

Run::Run(std::function<void(std::string_view)> err) : err_(std::move(err)) {}

void Run::check(bool outcome, std::string_view label) {
  if (outcome) return;
  failures_ += 1;
  err_("selftest: FAILED " + std::string(label) + "\n");
}

void Run::check(std::string_view label, const std::function<bool()>& expectation) {
  bool outcome = false;
  try {
    outcome = expectation();
  } catch (...) {
    outcome = false;
  }
  check(outcome, label);
}

bool Run::attempt(std::string_view prefix, const std::function<void()>& steps) {
  try {
    steps();
    return true;
  } catch (const std::exception& error) {
    check(false, std::string(prefix) + oneLine(say(error)));
  } catch (...) {
    check(false, std::string(prefix) + "unknown error");
  }
  return false;
}

fs::path newScratchHome() {
  std::error_code ec;
  fs::path temporary = fs::temp_directory_path(ec);
  if (ec) temporary = "/tmp";
  return temporary / ("vesk-selftest-" + randomUUID());
}

int runCatalogue(const Catalogue& catalogue, const Streams& streams) {
  Run run(streams.err);
  if (catalogue.withoutFiles) catalogue.withoutFiles(run);

  const fs::path home = newScratchHome();
  if (catalogue.inScratchHome) catalogue.inScratchHome(run, Paths(home));

  const int status = run.failures() == 0 ? 0 : 1;
  if (status == 0) streams.out("selftest: ok\n");
  std::error_code ignored;
  fs::remove_all(home, ignored);
  return status;
}

}  // namespace vesk::SelfTest
