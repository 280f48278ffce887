#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/http.hpp"
#include "base/main_queue.hpp"
#include "base/scoped_override.hpp"
#include "base/task_runner.hpp"
#include "base/url.hpp"
#include "platform/auth/authorization.hpp"

namespace vesk {

// Fetches and caches relying parties' related-origins documents, one cache per
// bridge. Held by a shared_ptr.
class RelatedOrigins : public std::enable_shared_from_this<RelatedOrigins> {
 public:
  // The raw document of an rp id, or nothing. Blocking; runs off the main queue,
  // and ends early when its stop token is asked to stop (the cache has gone).
  using Fetch = std::function<std::optional<Bytes>(const std::string& rpId, std::stop_token stop)>;
  // Seconds on a steady clock; tests give the manual queue's virtual time.
  using Clock = std::function<MainQueue::Duration()>;

  // Nothing for `fetch` means the default fetch, nothing for `now` the steady clock.
  explicit RelatedOrigins(Fetch fetch = nullptr, Clock now = nullptr);

  // The related origins of an rp id, from the cache while its entry lasts, else
  // fetched. Call on the main queue; `then` runs there (at once when cached), and
  // never once this is gone.
  void of(const std::string& rpId, std::function<void(std::vector<std::string>)> then);

  // The default fetch: the document at address(rpId).
  static std::optional<Bytes> defaultFetch(const std::string& rpId, std::stop_token stop = {});
  // "https://" + rp id + "/.well-known/webauthn".
  static std::string address(const std::string& rpId);
  // One GET of the document on an ephemeral session without cookies: status 200
  // only, no redirects, at most 64 KiB. Nothing for any failure.
  static std::optional<Bytes> read(const std::optional<Url>& url, std::stop_token stop = {});
  // The session read() uses: 10 seconds idle, 60 seconds in all.
  static HttpSession readSession();

 private:
  struct Entry {
    std::vector<std::string> origins;
    MainQueue::Duration until;
  };

  void store(const std::string& rpId, const std::optional<Bytes>& document,
             const std::function<void(std::vector<std::string>)>& then);

  Fetch fetch_;
  Clock now_;
  std::map<std::string, Entry> cache_;
  OwnedJobs fetches_;
};

namespace testing_only {
// Sends the default fetch to base + "/.well-known/webauthn" (a local server)
// instead of the rp id's host while it exists.
class ScopedRelatedOriginsBase {
 public:
  explicit ScopedRelatedOriginsBase(std::string base);

 private:
  ScopedOverride<std::optional<std::string>> override_;
};
}  // namespace testing_only

}  // namespace vesk
