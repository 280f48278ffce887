#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "base/scoped_override.hpp"
#include "platform/web/cookie_store.hpp"
#include "platform/web/web_engine.hpp"

namespace vesk {

class HeadlessDataStore;

// Where web views keep cookies and other website data. The default store is
// persistent and shared by every web view that uses it; a non-persistent one
// lives as long as its last user. An engine keeps the data: on a display the
// live module's, otherwise an in-memory one (platform/headless).
class WebsiteDataStore {
 public:
  static std::shared_ptr<WebsiteDataStore> defaultDataStore();
  static std::shared_ptr<WebsiteDataStore> nonPersistent();

  explicit WebsiteDataStore(bool persistent);
  ~WebsiteDataStore();
  WebsiteDataStore(const WebsiteDataStore&) = delete;
  WebsiteDataStore& operator=(const WebsiteDataStore&) = delete;

  bool isPersistent() const { return persistent_; }
  HTTPCookieStore& httpCookieStore();
  const HTTPCookieStore& httpCookieStore() const { return cookies_; }

  // Where a persistent store keeps its data and cache on a display; takes
  // effect when the engine first uses the store.
  void setFolders(std::filesystem::path data, std::filesystem::path cache);
  // The engine's side of the store on a display, made on first use; none
  // without a display.
  DataStoreEngine* liveEngine();
  // The in-memory engine, which answers while no live one does.
  HeadlessDataStore& headless() { return *headless_; }

  // Removes the website data of every type, whenever it was modified; the
  // completion runs on a later turn of the main queue.
  void removeAllData(std::function<void()> completion);

 private:
  DataStoreEngine& engine();

  bool persistent_;
  std::unique_ptr<HeadlessDataStore> headless_;
  HTTPCookieStore cookies_;
  std::filesystem::path dataFolder_;
  std::filesystem::path cacheFolder_;
  std::unique_ptr<DataStoreEngine> live_;
};

namespace testing_only {
// Tests: a new, empty default store for the scope.
class ScopedDefaultDataStore {
 public:
  ScopedDefaultDataStore();

 private:
  ScopedOverride<std::shared_ptr<WebsiteDataStore>> override_;
};
}  // namespace testing_only

}  // namespace vesk
