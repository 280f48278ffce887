/*
 * Builds a working application shell around test doubles and gives tests fields to steer it. A
 * test sets those fields, calls make() or launch(), and the delegate reaches them through the
 * hooks that environment() fills in. The hooks capture the fixture itself, so it must outlive the
 * delegate and any job that calls them. Background jobs post their replies to a queue that runs
 * when the test drives it, and settle() waits for both sides. Teardown relies on the same wait
 * before it releases the delegate.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/errors.hpp"
#include "base/keychain_backend.hpp"
#include "base/main_queue.hpp"
#include "base/task_runner.hpp"
#include "core/core.hpp"
#include "core/mover.hpp"
#include "core/updater.hpp"
#include "foundation/constants.hpp"
#include "foundation/keychain.hpp"
#include "foundation/log.hpp"
#include "platform/appkit/alert.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/status_item.hpp"
#include "platform/appkit/window.hpp"
#include "platform/appkit/workspace.hpp"
#include "platform/web/website_data_store.hpp"
#include "shell/app_delegate.hpp"
#include "support/fake_server.hpp"
#include "support/scratch_home.hpp"
#include "testing/alert_driver.hpp"
#include "testing/manual_main_queue.hpp"
#include "testing/memory_keychain.hpp"
#include "testing/recording_workspace.hpp"

namespace vesk::test {

// One application delegate on the manual queue, with a scratch home pointed at
// the fake server, the Keychain in memory, and recorders for the browser, the
// alerts, the mover and the updater's install.
class ShellFixture : public ::testing::Test {
 protected:
  ShellFixture() {
    // The status bar and the saved window frames are shared by the whole process, so leftovers
    // from an earlier test are cleared here.
    appkit::StatusBar::system().removeAll();
    appkit::testing_only::resetSavedFrames();
    core.setServer(server.base());
    logged_.emplace(logFile());
  }

  ~ShellFixture() override {
    // Jobs finish first because their replies and hooks may still use the delegate and this
    // fixture. If the wait fails, the assertion leaves settle() alone and the teardown below still
    // runs.
    settle();
    if (delegate) {
      // The local copy keeps the object alive through close(), even if closing clears the
      // delegate's own pointer. Both accessors dereference delegate, hence the check around them.
      if (auto web = webWindow(); web && web->window()) web->window()->close();
      if (auto welcome = welcomeWindow(); welcome && welcome->window()) welcome->window()->close();
    }
    // Drained while the delegate is alive for work that closing posted, and again after its
    // release for work posted by its destruction.
    queue().drain();
    delegate.reset();
    queue().drain();
    logged_.reset();
    appkit::StatusBar::system().removeAll();
  }

  ManualMainQueue& queue() { return mainQueue_.queue(); }
  appkit::Application& app() { return appkit::Application::shared(); }

  ShellEnvironment environment() {
    ShellEnvironment made;
    made.arguments = [this] { return arguments; };
    made.environment = [this](const std::string& name) -> std::optional<std::string> {
      if (name == "XPC_SERVICE_NAME") return xpcServiceName;
      return std::nullopt;
    };
    // Taken as it stands when environment() runs, unlike the fields read inside the lambdas, so a
    // test that changes bundle must do so before make() or launch().
    made.bundle = bundle;
    made.needsMove = [this](const std::filesystem::path&) { return needsMove; };
    made.moveAndRelaunch = [this] {
      // Counted before the throw, so a failed attempt also raises moves: one call with moveFails
      // set leaves it at 1.
      ++moves;
      if (moveFails) throw Error("the disk is full");
    };
    made.makeUpdater = [this](const Core& c) {
      // The updater is told it runs from the scratch home. Its source is empty and its relaunch
      // does nothing, so that hook leaves the test process alone.
      Updater::RunningCopy copy;
      copy.bundle = home.path() / "Applications" / "Vesk.app";
      copy.source = [] { return std::optional<std::string>(); };
      copy.relaunch = [](const std::filesystem::path&, bool) {};
      return Updater::create(c, copy);
    };
    made.acknowledgements = [this] { return acknowledgementsFile; };
    made.testing_only.updatePhase = [this] { return update; };
    // Records the request instead of installing: a call with (true, false) appends the pair {true,
    // false}.
    made.testing_only.install = [this](bool relaunch, bool background) { installs.emplace_back(relaunch, background); };
    made.testing_only.phase = [this](const Core& c) {
      if (phaseFails) throw Error("launchctl is gone");
      return c.phase();
    };
    made.testing_only.forced = [this](const Core& c, bool uninstalling) {
      // Thrown before either call, so a forced failure leaves core as it was.
      if (forcedFails) throw Error("the disk is read-only");
      uninstalling ? c.uninstall(true) : c.disconnect(true);
    };
    return made;
  }

  std::shared_ptr<AppDelegate> make() {
    // Uses the fixture's one core, so a second call gives a new delegate over the state the first
    // one left.
    delegate = std::make_shared<AppDelegate>(core, environment());
    app().setDelegate(delegate);
    return delegate;
  }

  // Launches as the entry does: accessory first.
  std::shared_ptr<AppDelegate> launch() {
    make();
    app().setActivationPolicy(appkit::ActivationPolicy::accessory);
    app().finishLaunching();
    // Replies to jobs started by launching are delivered before the test gets the delegate.
    settle();
    return delegate;
  }

  // Lets every background job deliver its answer (real time, for the fake
  // server and the file system only).
  void settle() {
    ASSERT_TRUE(queue().runUntil([] { return jobsSettled(); }));
  }

  // Whether at most `left` background jobs are still at work, the replies of all
  // the others run (a runUntil() drains the queue before it asks).
  static bool jobsSettled(std::size_t left = 0) { return TaskRunner::shared().pending() <= left; }

  Account signIn() {
    // Registers a device with the fake server and stores its token in core directly, skipping the
    // sign-in windows. It does not run the queue.
    FakeServer::Device device = server.addDevice();
    return core.keepSignIn(SignedIn{device.token, device.id, "Test Person"}, server.base());
  }

  std::filesystem::path logFile() const { return home.path() / "Vesk.log"; }

  // Waits in real time, without running the main queue, for background work.
  static bool waitOffQueue(const std::function<bool()>& done) {
    // 2000 rounds of 5 ms give up after at least 10 seconds. The condition is tested before each
    // sleep, so finished work returns at once.
    for (int i = 0; i < 2000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  void dropDeviceToken() { keychain.store().remove(DEVICE_SERVICE, keychainAccount(server.base())); }

  const std::shared_ptr<WebWindow>& webWindow() const { return delegate->windows().main(); }
  const std::shared_ptr<WelcomeWindow>& welcomeWindow() const { return delegate->signInFlow().welcome(); }

  // Ends whatever operation holds the status menu, as that operation's own end does.
  void freeStatusMenu() {
    auto& menu = delegate->statusMenu();
    // Does nothing when no operation holds the menu.
    if (auto held = menu.busy()) menu.release(*held);
  }

  // The status menu's titled items, in order; separators as "-", the header "header".
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& item : delegate->statusMenu().menu()->items()) {
      // The separator test comes first, then the view test, so an item with a view reads "header"
      // whatever its title. A header, a separator and an item titled Quit give {"header", "-",
      // "Quit"}.
      if (item->isSeparator())
        out.push_back("-");
      else if (item->view())
        out.push_back("header");
      else
        out.push_back(item->title());
    }
    return out;
  }

  std::shared_ptr<appkit::MenuItem> statusItem(const std::string& title) const {
    return delegate->statusMenu().menu()->itemWithTitle(title);
  }

  // Declaration order matters from here on: members are built top to bottom and destroyed in
  // reverse. The home precedes core and bundle, which take paths from it, and the server outlives
  // core.
  testing_only::ScopedDefaultDataStore dataStore;
  ScopedManualMainQueue mainQueue_;
  ScratchHome home;
  testing_only::ScopedMemoryKeychain keychain = testing_only::useMemoryKeychain();
  FakeServer server;
  Core core{Paths(home.path()), (home.path() / "Vesk").string()};
  appkit::AlertDriver alerts;
  appkit::RecordingWorkspace workspace;

  std::vector<std::string> arguments;
  std::optional<std::string> xpcServiceName;
  std::filesystem::path bundle = home.path() / "Applications" / "Vesk.app";
  // Atomic so that a test can flip it while a hook reads it on another thread.
  std::atomic<bool> phaseFails = false;
  bool trashFails = false;
  // Optional so that the constructor can open it once the home exists and the destructor can end
  // it at a chosen point.
  std::optional<testing_only::ScopedLogFile> logged_;
  std::atomic<bool> forcedFails = false;
  bool needsMove = false;
  bool moveFails = false;
  int moves = 0;
  UpdatePhase update;
  std::vector<std::pair<bool, bool>> installs;
  std::vector<std::filesystem::path> trashed;
  // A failing call throws before the push, so trashed lists just the paths that were accepted.
  Mover::testing_only::ScopedTrash trash{[this](const std::filesystem::path& path) {
    if (trashFails) throw Error("the Trash is on another volume");
    trashed.push_back(path);
  }};
  std::optional<std::filesystem::path> acknowledgementsFile;
  std::shared_ptr<AppDelegate> delegate;
  appkit::testing_only::ScopedFreshApplication freshApplication;
};

}  // namespace vesk::test
