#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/keychain_backend.hpp"
#include "base/main_queue.hpp"
#include "core/core.hpp"
#include "platform/appkit/alert.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/window.hpp"
#include "platform/appkit/workspace.hpp"
#include "platform/appkit/workspace_reveal.hpp"
#include "platform/headless/headless_data_store.hpp"
#include "platform/user_defaults.hpp"
#include "platform/web/download.hpp"
#include "platform/web/mouse_event.hpp"
#include "platform/web/web_preferences.hpp"
#include "platform/web/website_data_store.hpp"
#include "support/fake_server.hpp"
#include "support/scratch_home.hpp"
#include "testing/alert_driver.hpp"
#include "testing/manual_main_queue.hpp"
#include "testing/memory_keychain.hpp"
#include "testing/recording_workspace.hpp"
#include "testing/web_view_driver.hpp"
#include "web/web_window.hpp"

namespace vesk::test {

// A web window for the fake service on the manual queue, with a scratch home,
// the Keychain in memory and recorders in place of the browser, the file
// viewer and the alerts.
class WebWindowFixture : public ::testing::Test {
 protected:
  WebWindowFixture() {
    appkit::testing_only::resetApplication();
    appkit::testing_only::resetSavedFrames();
    testing_only::reset(UserDefaults::standard());
  }

  ~WebWindowFixture() override {
    if (window) window->close();
    window.reset();
    queue().drain();
    testing_only::reset(UserDefaults::standard());
  }

  ManualMainQueue& queue() { return mainQueue_.queue(); }

  // A device sign-in kept for the fake server.
  Account signIn() {
    FakeServer::Device device = server.addDevice();
    return core.keepSignIn(SignedIn{device.token, device.id, "Test Person"}, server.base());
  }

  // The window for the fake server (or another address) on that clock (the
  // system's when none), recording sign-outs.
  std::shared_ptr<WebWindow> makeWindow(std::optional<std::string> address = std::nullopt, WebSession::Now now = {}) {
    window = WebWindow::make(core, address.value_or(server.base()), std::move(now));
    window->setOnSignedOut([this](const std::optional<std::string>& why) { signedOut.push_back(why); });
    window->setOnOpenSettings([this] { ++settingsOpened; });
    return window;
  }

  WebViewDriver page() { return WebViewDriver(window->web); }

  HTTPCookieStore& cookies() { return WebsiteDataStore::defaultDataStore()->httpCookieStore(); }
  // The in-memory jar behind the cookie store without a display.
  HeadlessDataStore& jar() { return WebsiteDataStore::defaultDataStore()->headless(); }

  // Waits (for the trade's network answer, never for a named time) until the
  // page starts loading or the window gives up.
  void openAndSettle(std::optional<std::string> route = std::nullopt) {
    bool done = false;
    window->open(route, [&] { done = true; });
    ASSERT_TRUE(queue().runUntil([&] { return done; }));
  }

  std::string host() const { return "127.0.0.1"; }
  std::string at(const std::string& path) const { return server.base() + path; }

  testing_only::ScopedDefaultDataStore dataStore;
  testing_only::ScopedWebFeatures webFeatures;
  ScopedManualMainQueue mainQueue_;
  ScratchHome home;
  Paths paths{home.path()};
  testing_only::ScopedMemoryKeychain keychain{testing_only::useMemoryKeychain()};
  testing_only::ScopedDownloadsDirectory downloadsDirectory{std::nullopt};
  testing_only::ScopedInputState input;
  FakeServer server;
  Core core{paths, "/Applications/Vesk.app/Contents/MacOS/Vesk"};
  appkit::RecordingWorkspace workspace;
  appkit::RecordingReveal reveal;
  appkit::AlertDriver alerts;
  std::shared_ptr<WebWindow> window;
  std::vector<std::optional<std::string>> signedOut;
  int settingsOpened = 0;
};

}  // namespace vesk::test
