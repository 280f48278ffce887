#include "base/live_module.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/process.hpp"
#include "support/scratch_home.hpp"
#include "testing/system_log_capture.hpp"

namespace vesk {
namespace {

// How often the stand-in loaded from `path` was asked to open the display.
int timesOpened(const std::string& path) {
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!module) return -1;
  int opened = *static_cast<int*>(::dlsym(module, "vesk_live_stand_in_opened"));
  ::dlclose(module);
  return opened;
}

TEST(LiveModule, OnlyAModuleOfThisBuildIsOpened) {
  struct Case {
    const char* module;
    bool loads;
    const char* logged;  // empty: nothing
  };
  const Case cases[] = {
      {VESK_STAND_IN_THIS_BUILD, true, ""},
      {VESK_STAND_IN_OTHER_BUILD, false, "(stamp 0.0.0-another, this build's "},
      {VESK_STAND_IN_UNSTAMPED, false, "(stamp none, this build's "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    testing_only::ScopedSystemLogCapture log;
    EXPECT_EQ(live::load(c.module) != nullptr, c.loads);
    EXPECT_EQ(timesOpened(c.module), c.loads ? 1 : 0);
    if (!*c.logged) {
      EXPECT_TRUE(log.lines().empty());
      continue;
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(std::string("is of another build ") + c.logged + live::stamp() +
                                  "): running without a display"),
              std::string::npos)
        << log.lines()[0];
  }
}

// The engine module is checked alike, and opens nothing: the desktop module
// opened the display before it. It is asked for only beside a desktop module, so
// a missing one is logged too.
TEST(LiveModule, OnlyAnEngineModuleOfThisBuildIsUsed) {
  test::ScratchHome home;
  std::string missing = (home.path() / "libvesk-live-web.so").string();
  struct Case {
    std::string module;
    bool loads;
    std::string logged;  // the last line; empty: nothing
  };
  std::string refused = ", this build's " + std::string(live::stamp()) + "): web views run without the engine";
  const Case cases[] = {
      {VESK_STAND_IN_THIS_BUILD, true, ""},
      {VESK_STAND_IN_OTHER_BUILD, false,
       "the live web engine module " VESK_STAND_IN_OTHER_BUILD " is of another build (stamp 0.0.0-another" + refused},
      {VESK_STAND_IN_UNSTAMPED, false,
       "the live web engine module " VESK_STAND_IN_UNSTAMPED " is of another build (stamp none" + refused},
      {missing, false, "the live web engine module " + missing + " is missing: web views run without the engine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    testing_only::ScopedSystemLogCapture log;
    live::load(c.module);  // loaded, so that its count of opens can be read
    int opened = timesOpened(c.module);
    EXPECT_EQ(live::loadWeb(c.module) != nullptr, c.loads);
    EXPECT_EQ(timesOpened(c.module), opened);
    std::vector<std::string> lines = log.lines();
    if (c.logged.empty()) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
  }
}

// The sign-in window and the status item must not bring the web engine's
// libraries: only the engine module links them.
TEST(LiveModule, OnlyTheEngineModuleBringsTheEnginesLibraries) {
  auto libraries = [](const char* module) { return runProcess("/usr/bin/ldd", {module}).output; };
  std::string desktop = libraries(VESK_LIVE_MODULE);
  std::string engine = libraries(VESK_LIVE_WEB_MODULE);
  ASSERT_NE(desktop.find("libgtk-3.so"), std::string::npos) << desktop;
  for (const char* library : {"libwebkit2gtk-", "libjavascriptcoregtk-", "libgst"}) {
    EXPECT_EQ(desktop.find(library), std::string::npos) << library << " in " << desktop;
    EXPECT_NE(engine.find(library), std::string::npos) << library << " not in " << engine;
  }
}

TEST(LiveModule, AFileThatIsNoModuleIsLoggedAndAMissingOneIsNot) {
  test::ScratchHome home;
  auto notAModule = home.path() / "libvesk-live.so";
  writeFileAtomically(notAModule, "not a shared object");
  testing_only::ScopedSystemLogCapture log;
  EXPECT_EQ(live::load(notAModule), nullptr);
  EXPECT_EQ(live::load(home.path() / "missing.so"), nullptr);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("running without a display"), std::string::npos);
}

}  // namespace
}  // namespace vesk
