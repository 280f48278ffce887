#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "base/errors.hpp"
#include "base/one_of.hpp"
#include "foundation/constants.hpp"
#include "foundation/wire_records.hpp"

namespace vesk {

// The signing team of the application and its disk images.
inline constexpr const char* TEAM_ID = "K3PQ9ZT7VD";

// The code-signing requirement for a bundle or image with the given identifier.
std::string signingRequirement(const std::string& identifier);

inline const std::string APP_REQUIREMENT = signingRequirement(BUNDLE_ID);
inline const std::string DMG_REQUIREMENT = signingRequirement(std::string(BUNDLE_ID) + ".dmg");

// Seconds between the automatic update checks.
inline constexpr double CHECK_EVERY = 14400.0;

// The updater's failure: one lower-case sentence fragment.
class UpdateError : public Error {
 public:
  explicit UpdateError(std::string description) : Error(std::move(description)) {}
};

namespace update_phase {
struct Idle {
  bool operator==(const Idle&) const = default;
};
struct Checking {
  bool operator==(const Checking&) const = default;
};
struct Current {
  bool operator==(const Current&) const = default;
};
struct Downloading {
  std::string version;
  bool operator==(const Downloading&) const = default;
};
struct Ready {
  std::string version;
  bool operator==(const Ready&) const = default;
};
struct Manual {
  std::string version;
  bool operator==(const Manual&) const = default;
};
struct Failed {
  std::string message;
  bool operator==(const Failed&) const = default;
};
}  // namespace update_phase

// The updater's state, as the status menu and the update row show it.
// A new value is Idle.
struct UpdatePhase : OneOf<update_phase::Idle, update_phase::Idle, update_phase::Checking, update_phase::Current,
                           update_phase::Downloading, update_phase::Ready, update_phase::Manual, update_phase::Failed> {
  using Idle = update_phase::Idle;
  using Checking = update_phase::Checking;
  using Current = update_phase::Current;
  using Downloading = update_phase::Downloading;
  using Ready = update_phase::Ready;
  using Manual = update_phase::Manual;
  using Failed = update_phase::Failed;

  using OneOf::OneOf;

  // The status menu's line for this phase; none for Idle and Current.
  std::optional<std::string> menuLine() const;
};

std::ostream& operator<<(std::ostream& out, const UpdatePhase& phase);

// -1, 0 or 1: dotted versions compared number by number; missing and
// non-numeric pieces count as 0, empty pieces are dropped.
int compareVersions(const std::string& a, const std::string& b);

// This system's version as "major.minor.patch".
std::string macOSVersion();

// The running bundle's build source (Info.plist "VeskSource"), read anew each time.
std::optional<std::string> appSource();

// Whether the offered build is one to take for a running copy of `version`
// built from `source`, on a system of version `macOS`.
bool shouldUpdate(const MacAppInfo& info, const std::string& version, const std::optional<std::string>& source,
                  const std::string& macOS = macOSVersion());

}  // namespace vesk
