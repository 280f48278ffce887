#pragma once

#include <memory>

#include "interface/app_state.hpp"
#include "platform/ui/view.hpp"

namespace vesk {

// The update row's trailing control: the one action that fits the updater's
// phase, or a small spinner while the updater works.
struct UpdateButton {
  std::shared_ptr<AppState> state;

  ui::View body() const;
  operator ui::View() const;
};

// The update row of the About and Settings views: AppState::updateLine with the
// update button.
ui::View updateRow(const std::shared_ptr<AppState>& state);

// A small spinner, as rows show it in place of a control.
ui::View smallSpinner();

}  // namespace vesk
