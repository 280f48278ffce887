/*
 * Checks that a scoped override puts back the value it found, not a fixed default, when it goes
 * out of scope. The first tests use the template directly, including the form that changes the
 * value under a mutex. The last one goes through the test seams: each block opens an outer scope,
 * opens and closes an inner one, and then reads the setting through the product's own function to
 * see that the outer value is back.
 */
#include "base/scoped_override.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "base/keychain_backend.hpp"
#include "base/main_queue.hpp"
#include "base/system_log.hpp"
#include "platform/auth/authorization_controller.hpp"
#include "platform/entitlements.hpp"
#include "platform/ui/localized.hpp"
#include "platform/web/download.hpp"
#include "platform/web/mouse_event.hpp"
#include "platform/web/web_preferences.hpp"
#include "platform/web/website_data_store.hpp"
#include "testing/manual_main_queue.hpp"
#include "testing/memory_keychain.hpp"
#include "testing/scoped_authenticator.hpp"
#include "testing/system_log_capture.hpp"

namespace vesk {
namespace {

TEST(ScopedOverride, NestedScopesPutBackEachValueInTurn) {
  std::string setting = "release";
  {
    ScopedOverride<std::string> outer(setting, "outer");
    EXPECT_EQ(setting, "outer");
    {
      ScopedOverride<std::string> inner(setting, "inner");
      EXPECT_EQ(setting, "inner");
    }
    EXPECT_EQ(setting, "outer");
  }
  EXPECT_EQ(setting, "release");
}

// A reader on another thread that takes the same lock sees only whole values.
TEST(ScopedOverride, AGuardedValueChangesUnderItsLock) {
  std::mutex guard;
  std::string setting = "release";
  std::atomic<bool> stop = false;
  std::atomic<int> torn = 0;
  std::thread reader([&] {
    while (!stop) {
      std::lock_guard lock(guard);
      // The two whole values differ in length and content, so a read in the middle of a change
      // would match neither.
      if (setting != "release" && setting != std::string(64, 'x')) ++torn;
    }
  });
  // The scope is the loop's whole body, so it ends in each round: 200 rounds make 400 changes,
  // every one of which has to take the lock the reader uses.
  for (int i = 0; i < 200; ++i) ScopedOverride<std::string> scope(setting, std::string(64, 'x'), guard);
  stop = true;
  // After the join nobody else touches setting, so it can be read below without the lock.
  reader.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(setting, "release");
}

// Each seam built on it hands back the one in place before, not the release one.
TEST(ScopedOverride, TheTestSeamsRestoreTheOuterScope) {
  {
    testing_only::ScopedEntitlements outer(nlohmann::json{{"a", true}});
    { testing_only::ScopedEntitlements inner(nlohmann::json{{"b", true}}); }
    // Had the inner scope put back the release state, "a" would have no value here.
    EXPECT_EQ(entitlementOfSelf("a"), nlohmann::json(true));
  }
  EXPECT_EQ(entitlementOfSelf("a"), std::nullopt);

  {
    testing_only::ScopedMemoryKeychain outer;
    { testing_only::ScopedMemoryKeychain inner; }
    // Compares addresses: it has to be the outer scope's own store, not another empty one.
    EXPECT_EQ(&keychainBackend(), &outer.store());
  }

  {
    testing_only::ScopedSystemLogCapture outer;
    { testing_only::ScopedSystemLogCapture inner; }
    // Logged after the inner capture has ended, so the line must land in the outer one, with the
    // prefix the log adds.
    systemLog("after the inner capture");
    EXPECT_EQ(outer.lines(), std::vector<std::string>{"Vesk: after the inner capture"});
  }

  {
    testing_only::ScopedDownloadsDirectory outer(std::filesystem::path("/scratch/outer"));
    { testing_only::ScopedDownloadsDirectory inner(std::nullopt); }
    EXPECT_EQ(userDownloadsDirectory(), std::filesystem::path("/scratch/outer"));
  }

  {
    using Table = std::map<std::string, std::string>;
    ui::testing_only::ScopedLocalization outer(Table{{"Quit", "Beenden"}});
    { ui::testing_only::ScopedLocalization inner(Table{}); }
    // at() throws if the key is absent, so a table that was not restored fails the test here.
    EXPECT_EQ(ui::Localization::table().at("Quit"), "Beenden");
  }

  {
    testing_only::ScopedInputState outer;
    outer.setPressedMouseButtons(1);
    { testing_only::ScopedInputState inner; }
    EXPECT_EQ(pressedMouseButtons(), 1u);
  }

  {
    testing_only::ScopedWebFeatures outer({.missingSelectors = {WebPreferences::featuresSelector}});
    { testing_only::ScopedWebFeatures inner; }
    // The outer scope reports a needed selector as missing, which leaves no features. They return
    // after the block, once the outer scope has ended too.
    EXPECT_FALSE(WebPreferences::features());
  }
  EXPECT_TRUE(WebPreferences::features());

  {
    testing_only::ScopedDefaultDataStore outer;
    auto outerStore = WebsiteDataStore::defaultDataStore();
    {
      testing_only::ScopedDefaultDataStore inner;
      // Shows that the inner scope really installs a store of its own; otherwise the check after
      // it would prove nothing.
      EXPECT_NE(WebsiteDataStore::defaultDataStore(), outerStore);
    }
    EXPECT_EQ(WebsiteDataStore::defaultDataStore(), outerStore);
  }

  // Declared before the authenticators, so it is destroyed after them and stays in place as long
  // as they do.
  ScopedManualMainQueue queue;
  testing_only::ScopedAuthenticator outer;
  { testing_only::ScopedAuthenticator inner; }
  std::make_shared<AuthorizationController>(std::vector<AuthorizationRequest>{})->performRequests();
  // The request is made after the inner scope has ended, so its sheet must be recorded by the
  // outer one.
  EXPECT_EQ(outer.sheets.size(), 1u);
}

}  // namespace
}  // namespace vesk
