#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/web/cookie_store.hpp"
#include "platform/web/web_engine.hpp"

namespace vesk {

// Where web views keep cookies and other website data. The default store is
// persistent and shared by every web view that uses it; a non-persistent one
// lives as long as its last user.
class WebsiteDataStore {
 public:
  static std::shared_ptr<WebsiteDataStore> defaultDataStore();
  static std::shared_ptr<WebsiteDataStore> nonPersistent();

  bool isPersistent() const { return persistent_; }
  HTTPCookieStore& httpCookieStore();
  const HTTPCookieStore& httpCookieStore() const { return cookies_; }

  // Where a persistent store keeps its data and cache on a display; takes
  // effect when the engine first uses the store.
  void setFolders(std::filesystem::path data, std::filesystem::path cache);
  // The engine's side of the store on a display, made on first use; none
  // without a display.
  DataStoreEngine* liveEngine();

  // Removes the website data of every type, whenever it was modified; the
  // completion runs on a later turn of the main queue.
  void removeAllData(std::function<void()> completion);

  // Tests: the default store starts empty again.
  static void resetDefaultForTesting();

  explicit WebsiteDataStore(bool persistent) : persistent_(persistent) {}

 private:
  bool persistent_;
  HTTPCookieStore cookies_;
  std::filesystem::path dataFolder_;
  std::filesystem::path cacheFolder_;
  std::unique_ptr<DataStoreEngine> live_;
};

}  // namespace vesk
