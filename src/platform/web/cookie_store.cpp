#include "platform/web/cookie_store.hpp"

#include <algorithm>

#include "base/main_queue.hpp"
#include "platform/web/web_engine.hpp"

namespace vesk {
namespace {

bool sameSlot(const HTTPCookie& a, const HTTPCookie& b) {
  return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

void answer(std::function<void()> completion) {
  mainQueue().post([completion = std::move(completion)] {
    if (completion) completion();
  });
}

}  // namespace

void HTTPCookieStore::getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) const {
  if (live_) {
    live_->getAllCookies(std::move(completion));
    return;
  }
  mainQueue().post([cookies = cookies_, completion = std::move(completion)] {
    if (completion) completion(cookies);
  });
}

void HTTPCookieStore::put(const HTTPCookie& cookie) {
  std::erase_if(cookies_, [&](const HTTPCookie& kept) { return sameSlot(kept, cookie); });
  cookies_.push_back(cookie);
}

void HTTPCookieStore::setCookie(const HTTPCookie& cookie, std::function<void()> completion) {
  if (live_) {
    live_->setCookie(cookie, std::move(completion));
    return;
  }
  put(cookie);
  ++changes_;
  answer(std::move(completion));
}

void HTTPCookieStore::deleteCookie(const HTTPCookie& cookie, std::function<void()> completion) {
  if (live_) {
    live_->deleteCookie(cookie, std::move(completion));
    return;
  }
  std::erase_if(cookies_, [&](const HTTPCookie& kept) { return sameSlot(kept, cookie); });
  ++changes_;
  answer(std::move(completion));
}

}  // namespace vesk
