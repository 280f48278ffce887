/*
 * Checks that no test double has been linked into the shipped binaries. The class names are
 * gathered from the headers in src/testing, so a new double is covered without a change here, and
 * each name is then searched for in what nm prints for each binary. Both steps could come back
 * empty and make the search pass for nothing, so each is checked first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace vesk {
namespace {
namespace fs = std::filesystem;

// The classes the tests' doubles define (src/testing), by name.
std::set<std::string> doubles() {
  std::set<std::string> names;
  // Matches a definition at the start of a line with its brace on that line: "class Foo : public
  // Bar {" gives Foo, while "class Foo;" gives nothing.
  const std::regex definition(R"(^(?:class|struct) (\w+)[^;]*\{)");
  for (const auto& entry : fs::directory_iterator(fs::path(VESK_SOURCE_DIR) / "src" / "testing")) {
    if (entry.path().extension() != ".hpp") continue;
    std::ifstream header(entry.path());
    std::smatch match;
    for (std::string line; std::getline(header, line);) {
      if (std::regex_search(line, match, definition)) names.insert(match[1]);
    }
  }
  return names;
}

// The demangled names of every symbol `binary` defines or uses.
std::string symbolsOf(const std::string& binary) {
  std::string command = "nm -C '" + binary + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  char buffer[65536];
  // If popen fails, the loop ends at once and the result is empty, as it is when nm fails, since
  // its messages are dropped. The caller has to check for that.
  for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  return out;
}

TEST(ProductSymbols, TheExecutableAndTheLiveModuleCarryNoneOfTheTestDoubles) {
  std::set<std::string> names = doubles();
  for (const char* known : {"WebViewDriver", "ManualMainQueue", "MemoryKeychain", "AlertDriver", "RecordingWorkspace",
                            "RecordingContext", "FixedTextMeasurer", "ScopedSystemLogCapture"}) {
    EXPECT_TRUE(names.count(known)) << known << " is no longer among the doubles in src/testing";
  }
  for (const std::string binary : {VESK_BINARY, VESK_LIVE_MODULE_BUILT}) {
    SCOPED_TRACE(binary);
    std::string symbols = symbolsOf(binary);
    ASSERT_NE(symbols.find("vesk::"), std::string::npos) << "nm read no symbols";
    // A plain substring search, so a double's name inside a longer symbol counts as well.
    for (const auto& name : names) EXPECT_EQ(symbols.find(name), std::string::npos) << name << " ships";
  }
}

}  // namespace
}  // namespace vesk
