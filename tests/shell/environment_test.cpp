#include <gtest/gtest.h>

#include "base/bundle.hpp"
#include "shell/app_delegate.hpp"

namespace vesk {
namespace {

TEST(ShellEnvironment, ABareExecutableIsNeverOfferedTheMoveIntoApplications) {
  // The test binary runs outside any .app bundle, from a folder that is not Applications.
  ASSERT_FALSE(bundlePath().has_value());
  ShellEnvironment environment = ShellEnvironment::current();
  EXPECT_FALSE(environment.needsMove(environment.bundle));
  EXPECT_FALSE(environment.needsMove("/Users/x/Downloads/Vesk.app"));
}

}  // namespace
}  // namespace vesk
