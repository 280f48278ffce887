#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/http_cookie.hpp"

namespace vesk {

class DataStoreEngine;

// The HTTP cookie store of a website data store. Like the engine's, every
// operation answers asynchronously: its completion runs on a later turn of the
// main queue. On a display the engine's own cookie jar answers.
class HTTPCookieStore {
 public:
  void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) const;
  // Replaces a cookie of the same name, domain and path.
  void setCookie(const HTTPCookie& cookie, std::function<void()> completion);
  // Removes the cookie of that name, domain and path, if present.
  void deleteCookie(const HTTPCookie& cookie, std::function<void()> completion);

  // The engine's side (tests): the cookies now, and changes without waiting.
  const std::vector<HTTPCookie>& cookies() const { return cookies_; }
  void put(const HTTPCookie& cookie);
  void removeAll() { cookies_.clear(); }
  // How many cookies were set or deleted through the store's interface.
  int changes() const { return changes_; }

 private:
  friend class WebsiteDataStore;

  std::vector<HTTPCookie> cookies_;
  DataStoreEngine* live_ = nullptr;
  int changes_ = 0;
};

}  // namespace vesk
