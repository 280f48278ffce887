#pragma once

#include <memory>
#include <string>

#include "interface/app_state.hpp"
#include "platform/appkit/window.hpp"
#include "platform/ui/view.hpp"

namespace vesk {

// The About window's content: the brand tile, name and version, a card with the
// update row, the sign-in and this Mac's status, and a footer with the
// acknowledgements and the maker's site.
struct AboutView {
  std::shared_ptr<AppState> state;

  // The maker's web site, its button's label and the caption naming the maker.
  static constexpr const char* makerSite = "https://zyv.ai";
  static constexpr const char* makerSiteLabel = "zyv.ai";
  // The same maker the update checks name in their signature sentence.
  static constexpr const char* makerCaption = "Made by Falvorn Inc.";

  // "Version " and this build's version, with the first 8 characters of the
  // build source when the bundle names one.
  static ui::LocalizedString versionLine(const std::optional<std::string>& source);
  // The "Signed in" row's detail.
  static std::string signedInDetail(const std::optional<Account>& account);

  ui::View body() const;
  operator ui::View() const;

  // The About window over `state`: 420 points wide and at least 470 high,
  // higher when its content needs it. Not shown.
  static std::shared_ptr<appkit::Window> makeWindow(const std::shared_ptr<AppState>& state);
  // Grows or shrinks a window made so to its content as it is now.
  static void fitWindow(appkit::Window& window);
  static constexpr double windowWidth = 420;
  static constexpr double minimumHeight = 470;
};

}  // namespace vesk
