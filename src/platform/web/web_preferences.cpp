#include "platform/web/web_preferences.hpp"

namespace vesk {
namespace {

struct Engine {
  std::set<std::string> missing;
  std::vector<std::string> keys;
};

std::vector<std::string> defaultKeys() {
  return {"AcceleratedDrawingEnabled", "PreferPageRenderingUpdatesNear60FPSEnabled", "WebAuthenticationEnabled"};
}

Engine& engine() {
  static Engine state{{}, defaultKeys()};
  return state;
}

}  // namespace

bool WebPreferences::classRespondsTo(const std::string& selector) {
  return selector == featuresSelector && !engine().missing.contains(selector);
}

bool WebPreferences::respondsTo(const std::string& selector) const {
  bool known = selector == setEnabledSelector || selector == isEnabledSelector;
  return known && !engine().missing.contains(selector);
}

std::optional<std::vector<std::shared_ptr<WebFeature>>> WebPreferences::features() {
  if (!classRespondsTo(featuresSelector)) return std::nullopt;
  std::vector<std::shared_ptr<WebFeature>> list;
  for (const auto& key : engine().keys) list.push_back(std::make_shared<WebFeature>(WebFeature{key}));
  return list;
}

void WebPreferences::setEnabled(bool enabled, const WebFeature& feature) { enabled_[feature.key] = enabled; }

bool WebPreferences::isEnabled(const WebFeature& feature) const {
  auto found = enabled_.find(feature.key);
  return found == enabled_.end() ? true : found->second;
}

void WebPreferences::removeSelectorForTesting(const std::string& selector) { engine().missing.insert(selector); }

void WebPreferences::setFeaturesForTesting(std::vector<std::string> keys) { engine().keys = std::move(keys); }

void WebPreferences::resetForTesting() { engine() = Engine{{}, defaultKeys()}; }

}  // namespace vesk
