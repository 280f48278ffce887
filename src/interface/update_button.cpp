/*
 * Maps the updater's phase to one control and redraws it as the app state changes. A press runs
 * one of two actions held by the state, checkUpdates or applyUpdate, and the next phase brings the
 * next control.
 */
#include "interface/update_button.hpp"

#include "interface/kit_rows.hpp"
#include "interface/pill_button_style.hpp"

namespace vesk {
namespace {

using Kind = PillButtonStyle::Kind;
using Size = PillButtonStyle::Size;

}  // namespace

ui::View smallSpinner() { return ui::progressView().controlSize(ui::ControlSize::small); }

ui::View UpdateButton::body() const {
  const UpdatePhase& phase = state->update.get();
  std::shared_ptr<AppState> s = state;
  auto check = [s] { AppState::run(s->checkUpdates); };
  auto apply = [s] { AppState::run(s->applyUpdate); };
  if (phase.is<UpdatePhase::Downloading>() || phase.is<UpdatePhase::Checking>()) return smallSpinner();
  // Manual and Ready run the same applyUpdate action; only the label and the style differ.
  if (phase.is<UpdatePhase::Manual>()) return pillButton("Download", Kind::outline, Size::small, apply);
  if (phase.is<UpdatePhase::Failed>()) return pillButton("Try again", Kind::outline, Size::small, check);
  if (phase.is<UpdatePhase::Ready>()) return pillButton("Restart", Kind::primary, Size::small, apply);
  return pillButton("Check now", Kind::outline, Size::small, check);
}

UpdateButton::operator ui::View() const {
  std::shared_ptr<AppState> s = state;
  return ui::observe({s}, [s] { return UpdateButton{s}.body(); }).component("UpdateButton");
}

ui::View updateRow(const std::shared_ptr<AppState>& state) {
  // The texts and the dot are read once, here, while the button observes the state by itself. For
  // the texts to follow a change, the caller has to build the row again.
  AppState::UpdateLine line = state->updateLine();
  return KitRow(line.title, line.detail, line.dot, UpdateButton{state});
}

}  // namespace vesk
