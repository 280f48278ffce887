/*
 * Passes each cookie operation straight to the data store's engine, together with its completion.
 * Only a plain pointer is kept, so the engine must outlive this object.
 */
#include "platform/web/cookie_store.hpp"

#include "platform/web/web_engine.hpp"

namespace vesk {

void HTTPCookieStore::getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) const {
  engine_->getAllCookies(std::move(completion));
}

void HTTPCookieStore::setCookie(const HTTPCookie& cookie, std::function<void()> completion) {
  engine_->setCookie(cookie, std::move(completion));
}

void HTTPCookieStore::deleteCookie(const HTTPCookie& cookie, std::function<void()> completion) {
  engine_->deleteCookie(cookie, std::move(completion));
}

}  // namespace vesk
