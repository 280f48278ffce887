#pragma once

#include <memory>

#include "interface/app_state.hpp"
#include "platform/ui/view.hpp"

namespace vesk {

// The Settings window's content: a header, the groups "Vesk for Mac", "This
// Mac" and "Account", and a footer, in a vertical scroll view. Every control
// only asks the shell through an AppState action; the switches show AppState's
// values and move when the shell writes them back.
struct SettingsView {
  std::shared_ptr<AppState> state;

  // The "Run sessions on this Mac" row's detail and dot.
  struct RunDetail {
    std::string detail;
    std::optional<ui::Color> dot;
  };
  static RunDetail runDetail(const AppState& state);
  // Whether the run switch can be turned.
  static bool runSwitchEnabled(const AppState& state);

  ui::View body() const;
  operator ui::View() const;
};

}  // namespace vesk
