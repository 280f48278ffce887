/*
 * Routes cookie and data requests to the live engine when there is one and to the in-memory engine
 * otherwise. The choice is made again on each request until a live engine has been created, which
 * then stays for the store's lifetime.
 */
#include "platform/web/website_data_store.hpp"

#include "base/live_module.hpp"
#include "platform/headless/headless_data_store.hpp"

namespace vesk {
namespace {

// Returns a reference to the pointer itself, so ScopedDefaultDataStore can swap the default store.
std::shared_ptr<WebsiteDataStore>& defaultStore() {
  static auto store = std::make_shared<WebsiteDataStore>(true);
  return store;
}

}  // namespace

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::defaultDataStore() { return defaultStore(); }

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::nonPersistent() {
  return std::make_shared<WebsiteDataStore>(false);
}

WebsiteDataStore::WebsiteDataStore(bool persistent)
    : persistent_(persistent), headless_(std::make_unique<HeadlessDataStore>()), cookies_(*headless_) {}

// Defined here because destroying headless_ needs the complete HeadlessDataStore type, which the
// header only declares.
WebsiteDataStore::~WebsiteDataStore() = default;

HTTPCookieStore& WebsiteDataStore::httpCookieStore() {
  // Pointed at the current engine on each call, since cookies_ starts out on the in-memory one.
  cookies_.engine_ = &engine();
  return cookies_;
}

void WebsiteDataStore::setFolders(std::filesystem::path data, std::filesystem::path cache) {
  dataFolder_ = std::move(data);
  cacheFolder_ = std::move(cache);
}

DataStoreEngine* WebsiteDataStore::liveEngine() {
  if (live_) return live_.get();
  auto make = VESK_LIVE_WEB_ENTRY(vesk_live_make_data_store_engine);
  if (!make) return nullptr;
  // Folders are read only at this creation, so setFolders() must come earlier to have effect. A
  // non-persistent store, or one with an empty data folder, passes false and two null paths.
  bool folders = persistent_ && !dataFolder_.empty();
  live_.reset(make(folders, folders ? dataFolder_.c_str() : nullptr, folders ? cacheFolder_.c_str() : nullptr));
  return live_.get();
}

// The live engine once the live module offers one; until then the in-memory one.
DataStoreEngine& WebsiteDataStore::engine() {
  if (auto* live = liveEngine()) return *live;
  return *headless_;
}

void WebsiteDataStore::removeAllData(std::function<void()> completion) {
  engine().removeAllData(std::move(completion));
}

namespace testing_only {

ScopedDefaultDataStore::ScopedDefaultDataStore()
    : override_(defaultStore(), std::make_shared<WebsiteDataStore>(true)) {}

}  // namespace testing_only

}  // namespace vesk
