#pragma once

#include <functional>
#include <vector>

#include "base/http_cookie.hpp"
#include "platform/web/web_engine.hpp"

namespace vesk {

// The cookie jar of a website data store without a display: in memory, gone
// with the store. Like the engine's, every operation answers on a later turn of
// the main queue.
class HeadlessDataStore : public DataStoreEngine {
 public:
  void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) override;
  // Replaces a cookie of the same name, domain and path.
  void setCookie(const HTTPCookie& cookie, std::function<void()> completion) override;
  // Removes the cookie of that name, domain and path, if present.
  void deleteCookie(const HTTPCookie& cookie, std::function<void()> completion) override;
  void removeAllData(std::function<void()> completion) override;

  // The engine's side (tests): the cookies now, and changes without waiting.
  const std::vector<HTTPCookie>& cookies() const { return cookies_; }
  void put(const HTTPCookie& cookie);
  void removeAll() { cookies_.clear(); }
  // How many cookies were set or deleted through the store's interface.
  int changes() const { return changes_; }

 private:
  std::vector<HTTPCookie> cookies_;
  int changes_ = 0;
};

}  // namespace vesk
