#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

class DataStoreEngine;

// A cookie as the web view's store keeps it.
struct WebCookie {
  enum class SameSite { lax, strict };

  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  bool secure = false;
  bool httpOnly = false;
  bool discard = false;  // session-only
  SameSite sameSite = SameSite::lax;
  std::optional<double> expiresDate;  // seconds since 1970; absent: never expires

  bool operator==(const WebCookie&) const = default;
};

// The HTTP cookie store of a website data store. Like the engine's, every
// operation answers asynchronously: its completion runs on a later turn of the
// main queue. On a display the engine's own cookie jar answers.
class HTTPCookieStore {
 public:
  void getAllCookies(std::function<void(std::vector<WebCookie>)> completion) const;
  // Replaces a cookie of the same name, domain and path.
  void setCookie(const WebCookie& cookie, std::function<void()> completion);
  // Removes the cookie of that name, domain and path, if present.
  void deleteCookie(const WebCookie& cookie, std::function<void()> completion);

  // The engine's side (tests): the cookies now, and changes without waiting.
  const std::vector<WebCookie>& cookies() const { return cookies_; }
  void put(const WebCookie& cookie);
  void removeAll() { cookies_.clear(); }
  // How many cookies were set or deleted through the store's interface.
  int changes() const { return changes_; }

 private:
  friend class WebsiteDataStore;

  std::vector<WebCookie> cookies_;
  DataStoreEngine* live_ = nullptr;
  int changes_ = 0;
};

}  // namespace vesk
