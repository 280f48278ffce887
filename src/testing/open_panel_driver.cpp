/*
 * Plays the person at an open panel: queued answers go out in the order they were queued, one for
 * each panel shown.
 */
#include "testing/open_panel_driver.hpp"

namespace vesk {

void OpenPanelDriver::choose(std::vector<std::filesystem::path> files) { answers_.emplace_back(std::move(files)); }

void OpenPanelDriver::cancel() { answers_.emplace_back(std::nullopt); }

std::optional<std::vector<std::filesystem::path>> OpenPanelDriver::respond(const OpenPanel& panel, bool sheet) {
  shown_.push_back({panel.allowsMultipleSelection, panel.canChooseDirectories, panel.canChooseFiles, sheet});
  // With no answer queued the panel ends as cancelled, though it was already recorded above.
  if (answers_.empty()) return std::nullopt;
  std::optional<std::vector<std::filesystem::path>> next;
  next.swap(answers_.front());
  answers_.pop_front();
  return next;
}

}  // namespace vesk
