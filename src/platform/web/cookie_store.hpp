#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/http_cookie.hpp"

namespace vesk {

class DataStoreEngine;

// The HTTP cookie store of a website data store. It forwards to the store's
// engine: on a display the engine's own cookie jar answers, otherwise the
// in-memory one. Every operation answers asynchronously: its completion runs on
// a later turn of the main queue.
class HTTPCookieStore {
 public:
  void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) const;
  // Replaces a cookie of the same name, domain and path.
  void setCookie(const HTTPCookie& cookie, std::function<void()> completion);
  // Removes the cookie of that name, domain and path, if present.
  void deleteCookie(const HTTPCookie& cookie, std::function<void()> completion);

 private:
  friend class WebsiteDataStore;

  explicit HTTPCookieStore(DataStoreEngine& engine) : engine_(&engine) {}

  DataStoreEngine* engine_;
};

}  // namespace vesk
