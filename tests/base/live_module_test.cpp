#include "base/live_module.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "base/atomic_file.hpp"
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
