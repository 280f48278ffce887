#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/scoped_override.hpp"

namespace vesk {

// One of the engine's internal preference features, known by its key.
struct WebFeature {
  std::string key;
};

// A web view configuration's preferences. Besides the published switches it
// models the engine's unpublished feature interface, reached only by selector
// name: "_features" on the class, "_setEnabled:forFeature:" and
// "_isEnabledForFeature:" on an instance. Tests can take selectors or features
// away to see a caller cope without them (testing_only::ScopedWebFeatures).
class WebPreferences {
 public:
  static constexpr const char* featuresSelector = "_features";
  static constexpr const char* setEnabledSelector = "_setEnabled:forFeature:";
  static constexpr const char* isEnabledSelector = "_isEnabledForFeature:";

  bool elementFullscreenEnabled = false;
  bool javaScriptCanOpenWindowsAutomatically = false;

  static bool classRespondsTo(const std::string& selector);
  bool respondsTo(const std::string& selector) const;

  // The engine's features, in its order; none when the class lacks the selector.
  static std::optional<std::vector<std::shared_ptr<WebFeature>>> features();
  void setEnabled(bool enabled, const WebFeature& feature);
  // A feature never set answers its default: on.
  bool isEnabled(const WebFeature& feature) const;

 private:
  std::map<std::string, bool> enabled_;
};

namespace testing_only {
// What the engine's feature interface lacks, and the features it lists.
struct WebFeatureInterface {
  std::set<std::string> missingSelectors = {};
  // In the engine's order; none: the engine's own list.
  std::optional<std::vector<std::string>> keys = std::nullopt;
};

// Tests: the feature interface for the scope; by default the engine's own, whole.
class ScopedWebFeatures {
 public:
  explicit ScopedWebFeatures(WebFeatureInterface engine = {});

 private:
  ScopedOverride<WebFeatureInterface> override_;
};
}  // namespace testing_only

}  // namespace vesk
