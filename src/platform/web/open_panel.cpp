#include "platform/web/open_panel.hpp"

#include "base/main_queue.hpp"

namespace vesk {
namespace {

testing_only::OpenPanelAnswerer* installedAnswerer = nullptr;

}  // namespace

std::shared_ptr<OpenPanel> OpenPanel::make() { return std::make_shared<OpenPanel>(); }

long OpenPanel::answer(bool sheet) {
  urls_.clear();
  auto* driver = testing_only::OpenPanelAnswerer::installed();
  auto chosen = driver ? driver->respond(*this, sheet) : std::nullopt;
  if (!chosen) return cancel;
  urls_ = std::move(*chosen);
  return ok;
}

long OpenPanel::runModal() { return answer(false); }

void OpenPanel::beginSheetModal(const std::shared_ptr<appkit::Window>&, std::function<void(long)> completion) {
  mainQueue().post([self = shared_from_this(), completion = std::move(completion)] {
    long response = self->answer(true);
    if (completion) completion(response);
  });
}

namespace testing_only {

OpenPanelAnswerer::OpenPanelAnswerer() : previous_(installedAnswerer) { installedAnswerer = this; }

OpenPanelAnswerer::~OpenPanelAnswerer() { installedAnswerer = previous_; }

OpenPanelAnswerer* OpenPanelAnswerer::installed() { return installedAnswerer; }

}  // namespace testing_only

}  // namespace vesk
