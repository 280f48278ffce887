#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/web/web_engine.hpp"

namespace vesk::live {

// A website data store on the engine: one web context with its data manager
// (persistent under the given folders, or ephemeral) and its cookie manager.
class LiveDataStore : public DataStoreEngine {
 public:
  LiveDataStore(bool persistent, const char* dataFolder, const char* cacheFolder);
  ~LiveDataStore() override;

  WebKitWebContext* context() const { return context_; }

  void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) override;
  void setCookie(const HTTPCookie& cookie, std::function<void()> completion) override;
  void deleteCookie(const HTTPCookie& cookie, std::function<void()> completion) override;
  void removeAllData(std::function<void()> completion) override;

 private:
  WebKitCookieManager* cookies() const;

  WebKitWebsiteDataManager* manager_ = nullptr;
  WebKitWebContext* context_ = nullptr;
};

// The engine's cookie and ours.
HTTPCookie toCookie(SoupCookie* cookie);
SoupCookie* toSoupCookie(const HTTPCookie& cookie);

}  // namespace vesk::live
