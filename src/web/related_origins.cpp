#include "web/related_origins.hpp"

#include <chrono>
#include <mutex>

#include "base/http.hpp"
#include "foundation/safe_url.hpp"
#include "web/passkey_rules.hpp"

namespace vesk {
namespace {

constexpr MainQueue::Duration DOCUMENT_LIFETIME{3600};
constexpr MainQueue::Duration FAILURE_LIFETIME{60};
constexpr double SESSION_TIMEOUT = 10;
constexpr double REQUEST_TIMEOUT = 60;
// The whole read, however the server paces its bytes: a trickle that beats the
// idle limits must not keep the bridge busy for longer.
constexpr double TOTAL_TIMEOUT = 60;
// Far more than any list of 64 origins needs; a larger answer is no such document.
constexpr std::uint64_t MAX_DOCUMENT_BYTES = 64 * 1024;
constexpr const char* WELL_KNOWN = "/.well-known/webauthn";

std::mutex baseMutex;
std::optional<std::string> baseOverride;

MainQueue::Duration steadyNow() {
  return std::chrono::duration_cast<MainQueue::Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

RelatedOrigins::RelatedOrigins(Fetch fetch, Clock now)
    : fetch_(fetch ? std::move(fetch) : Fetch(&RelatedOrigins::defaultFetch)),
      now_(now ? std::move(now) : Clock(&steadyNow)) {}

void RelatedOrigins::of(const std::string& rpId, std::function<void(std::vector<std::string>)> then) {
  auto cached = cache_.find(rpId);
  if (cached != cache_.end() && cached->second.until > now_()) {
    then(cached->second.origins);
    return;
  }
  fetches_.post(
      weak_from_this(), [fetch = fetch_, rpId](std::stop_token stop) { return fetch(rpId, stop); },
      [weak = weak_from_this(), rpId, then = std::move(then)](Outcome<std::optional<Bytes>> document) {
        auto self = weak.lock();
        if (!self) return;
        // A fetch that fails in any way, throwing included, found no document.
        self->store(rpId, document.ok() ? document.value() : std::nullopt, then);
      });
}

void RelatedOrigins::store(const std::string& rpId, const std::optional<Bytes>& document,
                           const std::function<void(std::vector<std::string>)>& then) {
  Entry entry;
  if (document) entry.origins = PasskeyRules::relatedOrigins(*document);
  entry.until = now_() + (document ? DOCUMENT_LIFETIME : FAILURE_LIFETIME);
  cache_[rpId] = entry;
  then(entry.origins);
}

std::string RelatedOrigins::address(const std::string& rpId) {
  std::lock_guard lock(baseMutex);
  if (baseOverride) return *baseOverride + WELL_KNOWN;
  return "https://" + rpId + WELL_KNOWN;
}

std::optional<Bytes> RelatedOrigins::defaultFetch(const std::string& rpId, std::stop_token stop) {
  return read(parseOutsideUrl(address(rpId)), stop);
}

HttpSession RelatedOrigins::readSession() { return HttpSession(SESSION_TIMEOUT, TOTAL_TIMEOUT); }

std::optional<Bytes> RelatedOrigins::read(const std::optional<Url>& url, std::stop_token stop) {
  if (!url) return std::nullopt;
  HttpSession session = readSession();
  HttpRequest request;
  request.method = "GET";
  request.url = url->toString();
  request.headers = {{"Accept", "application/json"}};
  request.timeout = REQUEST_TIMEOUT;
  request.maxBodyBytes = MAX_DOCUMENT_BYTES;
  // A redirect answers as itself, and so is not a 200.
  request.followRedirects = false;
  try {
    auto response = session.perform(request, stop);
    if (response.status != 200) return std::nullopt;
    return Bytes(response.body.begin(), response.body.end());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace testing_only {

ScopedRelatedOriginsBase::ScopedRelatedOriginsBase(std::string base)
    : override_(baseOverride, std::move(base), baseMutex) {}

}  // namespace testing_only
}  // namespace vesk
