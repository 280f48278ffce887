#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/scoped_override.hpp"

namespace vesk::CodeSigning {

// Validation flags: every architecture, nested code, strict validation.
inline constexpr std::uint32_t kSecCSCheckAllArchitectures = 1u << 0;
inline constexpr std::uint32_t kSecCSCheckNestedCode = 1u << 3;
inline constexpr std::uint32_t kSecCSStrictValidate = 1u << 4;

// The outcome of validating code against a requirement: status 0 is valid;
// otherwise the error's description when the validation gave one.
struct Validity {
  std::int32_t status = 0;
  std::optional<std::string> errorDescription;
};

// Static code validation, step by step as the system's interface takes it.
class Validator {
 public:
  virtual ~Validator() = default;
  // Whether a static code object can be made for the item at `path`.
  virtual bool isCode(const std::filesystem::path& path) const = 0;
  // Whether `text` compiles as a code requirement.
  virtual bool isRequirement(const std::string& text) const = 0;
  // Validates the code at `path` against the requirement with the given flags.
  virtual Validity check(const std::filesystem::path& path, const std::string& requirement,
                         std::uint32_t flags) const = 0;
};

// The validator in use. Linux has no code signatures, so the release one knows no
// code at all: every item is "not signed code" and nothing unverified gets through.
std::shared_ptr<const Validator> validator();

// Where a translocated application was started from, as the system reports it;
// nothing when the system cannot tell (always, on Linux, which never translocates).
std::optional<std::filesystem::path> translocatedOriginal(const std::filesystem::path& url);

namespace testing_only {
// Puts `validator` in place for its scope (nullptr puts the release one), and the
// one in place before back after it.
class ScopedValidator {
 public:
  explicit ScopedValidator(std::shared_ptr<const Validator> validator);

 private:
  ScopedOverride<std::shared_ptr<const Validator>> override_;
};
}  // namespace testing_only

}  // namespace vesk::CodeSigning
