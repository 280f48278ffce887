/*
 * Answers which selectors of the feature interface exist, lists its features and keeps on/off
 * choices per object. One static state stands for the interface, and both selector checks and the
 * list read it, so a scoped override changes their answers. Setting and reading a switch consult
 * neither the selectors nor the list.
 */
#include "platform/web/web_preferences.hpp"

namespace vesk {
namespace {

std::vector<std::string> defaultKeys() {
  return {"AcceleratedDrawingEnabled", "PreferPageRenderingUpdatesNear60FPSEnabled", "WebAuthenticationEnabled"};
}

testing_only::WebFeatureInterface& featureInterface() {
  static testing_only::WebFeatureInterface state;
  return state;
}

}  // namespace

bool WebPreferences::classRespondsTo(const std::string& selector) {
  return selector == featuresSelector && !featureInterface().missingSelectors.contains(selector);
}

bool WebPreferences::respondsTo(const std::string& selector) const {
  bool known = selector == setEnabledSelector || selector == isEnabledSelector;
  return known && !featureInterface().missingSelectors.contains(selector);
}

std::optional<std::vector<std::shared_ptr<WebFeature>>> WebPreferences::features() {
  if (!classRespondsTo(featuresSelector)) return std::nullopt;
  std::vector<std::shared_ptr<WebFeature>> list;
  // Unset keys give the three defaults. Keys set to an empty vector give an empty list, which
  // callers can tell apart from the nullopt of a missing selector.
  for (const auto& key : featureInterface().keys.value_or(defaultKeys())) {
    list.push_back(std::make_shared<WebFeature>(WebFeature{key}));
  }
  return list;
}

void WebPreferences::setEnabled(bool enabled, const WebFeature& feature) { enabled_[feature.key] = enabled; }

bool WebPreferences::isEnabled(const WebFeature& feature) const {
  auto found = enabled_.find(feature.key);
  return found == enabled_.end() ? true : found->second;
}

namespace testing_only {

ScopedWebFeatures::ScopedWebFeatures(WebFeatureInterface engine) : override_(featureInterface(), std::move(engine)) {}

}  // namespace testing_only

}  // namespace vesk
