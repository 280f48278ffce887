#include "platform/web/website_data_store.hpp"

#include "platform/main_queue.hpp"

namespace vesk {
namespace {

std::shared_ptr<WebsiteDataStore>& defaultStore() {
  static auto store = std::make_shared<WebsiteDataStore>(true);
  return store;
}

}  // namespace

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::defaultDataStore() { return defaultStore(); }

std::shared_ptr<WebsiteDataStore> WebsiteDataStore::nonPersistent() { return std::make_shared<WebsiteDataStore>(false); }

void WebsiteDataStore::removeAllData(std::function<void()> completion) {
  cookies_.removeAll();
  mainQueue().post([completion = std::move(completion)] {
    if (completion) completion();
  });
}

void WebsiteDataStore::resetDefaultForTesting() { defaultStore()->cookies_ = HTTPCookieStore(); }

}  // namespace vesk
