/*
 * Supplies the code validator in use, by default one that finds nothing signed. The slot and its
 * mutex are function-local statics, built on first use, so static initializers elsewhere can use
 * them in any order.
 */
#include "platform/codesign.hpp"

#include <mutex>

namespace vesk::CodeSigning {
namespace {

// errSecCSUnsigned: the system's status for an item that carries no signature.
constexpr std::int32_t kUnsigned = -67062;

class NoSignatures final : public Validator {
 public:
  bool isCode(const std::filesystem::path&) const override { return false; }
  // Any non-empty text passes, since nothing is compiled here.
  bool isRequirement(const std::string& text) const override { return !text.empty(); }
  // The arguments don't matter: the status is nonzero for each item, so the outcome is never
  // valid.
  Validity check(const std::filesystem::path&, const std::string&, std::uint32_t) const override {
    return {kUnsigned, "code object is not signed at all"};
  }
};

std::mutex& lock() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const Validator>& current() {
  static std::shared_ptr<const Validator> in_use = std::make_shared<NoSignatures>();
  return in_use;
}

}  // namespace

std::shared_ptr<const Validator> validator() {
  std::lock_guard guard(lock());
  // Returns a copy made under the lock, so the caller's validator outlives a later replacement.
  return current();
}

std::optional<std::filesystem::path> translocatedOriginal(const std::filesystem::path&) { return std::nullopt; }

namespace testing_only {
// Hands over the same mutex that validator() locks along with the slot.
ScopedValidator::ScopedValidator(std::shared_ptr<const Validator> validator)
    : override_(current(), validator ? std::move(validator) : std::make_shared<NoSignatures>(), lock()) {}
}  // namespace testing_only

}  // namespace vesk::CodeSigning
