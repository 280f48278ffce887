#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/keychain_backend.hpp"
#include "base/programs.hpp"
#include "core/core.hpp"
#include "core/installer.hpp"
#include "foundation/constants.hpp"
#include "foundation/keychain.hpp"
#include "support/fake_server.hpp"
#include "support/scratch_home.hpp"
#include "testing/memory_keychain.hpp"

namespace vesk::test {

// A Core on a scratch home with the Keychain in memory, launchctl played by the
// recording stand-in and the fake service on 127.0.0.1.
class CoreFixture : public ::testing::Test {
 protected:
  static constexpr const char* EXECUTABLE = "/Applications/Vesk.app/Contents/MacOS/Vesk";

  void SetUp() override {
    ::setenv("VESK_TEST_LAUNCHCTL_LOG", launchctlLog().c_str(), 1);
    ::unsetenv("VESK_TEST_LAUNCHCTL_STATE");
    server.setDeviceTokenPrefix(DEVICE_TOKEN_PREFIX);
  }

  void TearDown() override {
    ::unsetenv("VESK_TEST_LAUNCHCTL_LOG");
    ::unsetenv("VESK_TEST_LAUNCHCTL_STATE");
  }

  std::filesystem::path launchctlLog() const {
    return home.path().parent_path() / (home.path().filename().string() + ".launchctl");
  }

  // Every launchctl call so far, one line of arguments each.
  std::vector<std::string> launchctlCalls() const {
    std::vector<std::string> calls;
    std::ifstream file(launchctlLog());
    for (std::string line; std::getline(file, line);) calls.push_back(line);
    return calls;
  }

  std::string workerTarget() const { return Installer::domain() + "/" + WORKER_LABEL; }

  // This Mac paired with the fake server as `name`, as a finished pairing leaves it.
  std::string pairHere(const std::string& name = "test-mac") {
    std::string token = server.addWorker(name);
    Keychain::save(token, keychainAccount(server.base()));
    State{server.base(), name, 1.0, std::nullopt}.save(paths);
    Installer::writePlist(Installer::workerAgent(paths, EXECUTABLE), paths.workerPlist());
    return token;
  }

  // A device sign-in kept for the fake server.
  Account signInHere() {
    FakeServer::Device device = server.addDevice();
    return core.keepSignIn(SignedIn{device.token, device.id, "Test Person"}, server.base());
  }

  // A worker that the service's own command installed, named `name`.
  void installedByCommand(const std::string& name) {
    Installer::writePlist(PlistDict{{"Label", WORKER_LABEL}}, paths.workerPlist());
    Installer::writeName(name, paths);
  }

  void touch(const std::filesystem::path& path, const std::string& text = "x") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  bool exists(const std::filesystem::path& path) const {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
  }

  std::optional<testing_only::MemoryKeychain::Item> workerItem() {
    return keychain.store().item(KEYCHAIN_SERVICE, keychainAccount(server.base()));
  }
  std::optional<testing_only::MemoryKeychain::Item> deviceItem() {
    return keychain.store().item(DEVICE_SERVICE, keychainAccount(server.base()));
  }

  ScratchHome home;
  Paths paths{home.path()};
  testing_only::ScopedProgram launchctl{Program::launchctl, VESK_TEST_BIN "/launchctl"};
  testing_only::ScopedMemoryKeychain keychain{testing_only::useMemoryKeychain()};
  FakeServer server;
  Core core{paths, EXECUTABLE};
};

}  // namespace vesk::test
