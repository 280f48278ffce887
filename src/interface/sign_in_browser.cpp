/*
 * Finds what to call the browser that would open the default server's page. defaultBrowserName
 * asks the workspace for the application and passes its id to browserName, which checks it against
 * the known list before it looks up a display name. A failure at any step ends in UNNAMED_BROWSER,
 * so callers need no error path.
 */
#include "interface/sign_in_browser.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/installed_applications.hpp"
#include "base/url.hpp"
#include "foundation/constants.hpp"
#include "platform/appkit/workspace.hpp"

namespace vesk {
namespace {

// The browsers whose sign-in sheet comes back to the application on its own.
constexpr std::array<std::string_view, 6> knownBrowsers = {
    "com.apple.Safari",  "com.apple.SafariTechnologyPreview", "com.google.Chrome", "com.microsoft.edgemac",
    "com.brave.Browser", "company.thebrowser.Browser",
};

std::string identifierOf(const std::string& application) {
  constexpr std::string_view suffix = ".desktop";
  // The strict comparison leaves a bare ".desktop" as it is instead of making it empty.
  // "com.google.Chrome.desktop" becomes "com.google.Chrome", and an id without the suffix passes
  // unchanged.
  if (application.size() > suffix.size() && application.ends_with(suffix)) {
    return application.substr(0, application.size() - suffix.size());
  }
  return application;
}

std::string withoutAppSuffixes(std::string name) {
  constexpr std::string_view app = ".app";
  // Removes ".app" wherever it occurs, not just at the end. The search goes on from the place of
  // the removal, where the following text has moved up.
  for (auto at = name.find(app); at != std::string::npos; at = name.find(app, at)) name.erase(at, app.size());
  return name;
}

}  // namespace

std::string browserName(const std::optional<std::string>& application, const ApplicationNameLookup& displayName) {
  if (!application || application->empty()) return UNNAMED_BROWSER;
  std::string identifier = identifierOf(*application);
  // The match is exact and case-sensitive.
  bool known = std::find(knownBrowsers.begin(), knownBrowsers.end(), identifier) != knownBrowsers.end();
  if (!known) return UNNAMED_BROWSER;
  // The lookup gets the full id, with any ".desktop", because that is what it is keyed by; an
  // unset lookup counts as no name.
  std::optional<std::string> name = displayName ? displayName(*application) : std::nullopt;
  if (!name) return UNNAMED_BROWSER;
  return withoutAppSuffixes(*name);
}

std::string defaultBrowserName() {
  std::optional<Url> url = Url::parse(DEFAULT_SERVER);
  if (!url) return UNNAMED_BROWSER;
  return browserName(appkit::Workspace::shared().applicationToOpen(*url), installedApplicationName);
}

}  // namespace vesk
