#include "platform/web/website_data_store.hpp"

#include "base/live_module.hpp"
#include "base/main_queue.hpp"

namespace vesk {
namespace {

std::shared_ptr<WebsiteDataStore>& defaultStore() {
  static auto store = std::make_shared<WebsiteDataStore>(true);
  return store;
}

}  // namespace

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::defaultDataStore() { return defaultStore(); }

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::nonPersistent() { return std::make_shared<WebsiteDataStore>(false); }

HTTPCookieStore& WebsiteDataStore::httpCookieStore() {
  cookies_.live_ = liveEngine();
  return cookies_;
}

void WebsiteDataStore::setFolders(std::filesystem::path data, std::filesystem::path cache) {
  dataFolder_ = std::move(data);
  cacheFolder_ = std::move(cache);
}

DataStoreEngine* WebsiteDataStore::liveEngine() {
  if (live_) return live_.get();
  if (!live::available()) return nullptr;
  auto make = reinterpret_cast<MakeDataStoreEngine>(live::symbol(MAKE_DATA_STORE_ENGINE));
  if (!make) return nullptr;
  bool folders = persistent_ && !dataFolder_.empty();
  live_.reset(make(folders, folders ? dataFolder_.c_str() : nullptr,
                   folders ? cacheFolder_.c_str() : nullptr));
  return live_.get();
}

void WebsiteDataStore::removeAllData(std::function<void()> completion) {
  if (auto* live = liveEngine()) {
    live->removeAllData(std::move(completion));
    return;
  }
  cookies_.removeAll();
  mainQueue().post([completion = std::move(completion)] {
    if (completion) completion();
  });
}

void WebsiteDataStore::resetDefaultForTesting() {
  auto& store = *defaultStore();
  store.cookies_ = HTTPCookieStore();
  store.live_.reset();
  store.dataFolder_.clear();
  store.cacheFolder_.clear();
}

}  // namespace vesk
