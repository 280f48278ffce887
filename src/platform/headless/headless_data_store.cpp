/*
 * Cookies live in a plain vector that is changed within the call itself, while the caller's
 * completion waits on the main queue, so cookies() already shows a change before its completion
 * runs. An empty completion is accepted and skipped.
 */
#include "platform/headless/headless_data_store.hpp"

#include <algorithm>

#include "base/main_queue.hpp"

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

void HeadlessDataStore::getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) {
  // The vector is copied at the time of the call, so a cookie set before the queue runs is missing
  // from this answer.
  mainQueue().post([cookies = cookies_, completion = std::move(completion)] {
    if (completion) completion(cookies);
  });
}

void HeadlessDataStore::put(const HTTPCookie& cookie) {
  std::erase_if(cookies_, [&](const HTTPCookie& kept) { return sameSlot(kept, cookie); });
  cookies_.push_back(cookie);
}

void HeadlessDataStore::setCookie(const HTTPCookie& cookie, std::function<void()> completion) {
  put(cookie);
  ++changes_;
  answer(std::move(completion));
}

void HeadlessDataStore::deleteCookie(const HTTPCookie& cookie, std::function<void()> completion) {
  std::erase_if(cookies_, [&](const HTTPCookie& kept) { return sameSlot(kept, cookie); });
  // Counts the request even when no cookie matched.
  ++changes_;
  answer(std::move(completion));
}

void HeadlessDataStore::removeAllData(std::function<void()> completion) {
  removeAll();
  answer(std::move(completion));
}

}  // namespace vesk
