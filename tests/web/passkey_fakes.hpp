/*
 * Stands in for the two outside parties of a passkey request: the system's authorizer and the
 * sites' related-origins documents. Both record what they were asked, for the test to check
 * afterwards. Only the documents take a lock, since they are read on another thread.
 */
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "web/passkey_authorizer.hpp"
#include "web/related_origins.hpp"

namespace vesk::test {

// An authorizer that records each request and answers at once, or when told.
class FakeAuthorizer : public PasskeyAuthorizer {
 public:
  struct Call {
    PasskeyRequest request;
    std::shared_ptr<PresentationAnchor> over;
    Done done;
  };

  std::optional<nlohmann::json> answerAtOnce;
  std::vector<Call> calls;

  void perform(const PasskeyRequest& request, std::shared_ptr<PresentationAnchor> over, Done done) override {
    // Recorded before it is answered, so the callback already finds its own call in the list.
    calls.push_back({request, std::move(over), done});
    if (answerAtOnce) done(*answerAtOnce);
  }

  void answer(std::size_t index, const nlohmann::json& answer) {
    // The callback is copied out because it may start another request, and growing the list would
    // move the stored one while it runs.
    auto done = calls.at(index).done;
    done(answer);
  }
};

// The related-origins documents of rp ids, fetched from a background thread.
class FakeDocuments {
 public:
  void set(const std::string& rpId, std::optional<std::string> document) {
    std::lock_guard lock(mutex_);
    documents_[rpId] = std::move(document);
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  RelatedOrigins::Fetch fetch() {
    // The function keeps a pointer to this object, which must outlive its use. A document set to
    // nothing fails like an unknown id, and both are recorded.
    return [this](const std::string& rpId, std::stop_token) -> std::optional<Bytes> {
      std::lock_guard lock(mutex_);
      asked_.push_back(rpId);
      auto found = documents_.find(rpId);
      if (found == documents_.end() || !found->second) return std::nullopt;
      return Bytes(found->second->begin(), found->second->end());
    };
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::optional<std::string>> documents_;
  std::vector<std::string> asked_;
};

}  // namespace vesk::test
