/*
 * Answers file panels from prepared choices, with nothing shown on a screen. Both ways of running
 * a panel end in answer(), which asks the installed driver and turns its reply into a response
 * code and urls_. Drivers nest through previous_, so they must be destroyed in reverse order of
 * construction.
 */
#include "platform/web/open_panel.hpp"

#include "base/main_queue.hpp"

namespace vesk {
namespace {

OpenPanelDriver* installedDriver = nullptr;

}  // namespace

std::shared_ptr<OpenPanel> OpenPanel::make() { return std::make_shared<OpenPanel>(); }

long OpenPanel::answer(bool sheet) {
  // Cleared first, so a cancelled run leaves no files from an earlier one.
  urls_.clear();
  auto* driver = OpenPanelDriver::installed();
  auto chosen = driver ? driver->respond(*this, sheet) : std::nullopt;
  if (!chosen) return cancel;
  urls_ = std::move(*chosen);
  return ok;
}

long OpenPanel::runModal() { return answer(false); }

void OpenPanel::beginSheetModal(const std::shared_ptr<appkit::Window>&, std::function<void(long)> completion) {
  // The captured pointer keeps the panel alive until the task has run, even if the caller drops
  // it.
  mainQueue().post([self = shared_from_this(), completion = std::move(completion)] {
    long response = self->answer(true);
    if (completion) completion(response);
  });
}

OpenPanelDriver::OpenPanelDriver() : previous_(installedDriver) { installedDriver = this; }

OpenPanelDriver::~OpenPanelDriver() { installedDriver = previous_; }

OpenPanelDriver* OpenPanelDriver::installed() { return installedDriver; }

void OpenPanelDriver::choose(std::vector<std::filesystem::path> files) { answers_.emplace_back(std::move(files)); }

void OpenPanelDriver::cancel() { answers_.emplace_back(std::nullopt); }

std::optional<std::vector<std::filesystem::path>> OpenPanelDriver::respond(const OpenPanel& panel, bool sheet) {
  // Recorded before the queue is checked, so a panel that finds no answer is listed too.
  shown_.push_back({panel.allowsMultipleSelection, panel.canChooseDirectories, panel.canChooseFiles, sheet});
  if (answers_.empty()) return std::nullopt;
  std::optional<std::vector<std::filesystem::path>> next;
  next.swap(answers_.front());
  answers_.pop_front();
  return next;
}

}  // namespace vesk
