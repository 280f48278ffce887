#pragma once

#include <memory>

#include "interface/app_state.hpp"
#include "platform/ui/view.hpp"

namespace vesk {

// The status menu's first item: the brand tile, "Vesk" with the version, and
// this Mac's status as a dot and one line.
struct MenuHeaderView {
  std::shared_ptr<AppState> state;

  ui::View body() const;
  operator ui::View() const;
};

}  // namespace vesk
