/*
 * Decides who answers an alert: an installed AlertAnswerer comes first, then the live desktop part
 * when there is one, and otherwise the alert takes its own cancelling button. Modal runs and
 * sheets follow the same order; a modal run returns the response, a sheet hands it to its
 * completion. Responses count up from ModalResponse::firstButton in the order of buttons().
 */
#include "platform/appkit/alert.hpp"

#include "base/main_queue.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/live_parts.hpp"

namespace vesk::appkit {
namespace {

testing_only::AlertAnswerer* installedAnswerer = nullptr;

}  // namespace

std::shared_ptr<Alert> Alert::make() { return std::make_shared<Alert>(); }

std::vector<std::string> Alert::buttons() const {
  if (buttons_.empty()) return {"OK"};
  return buttons_;
}

void Alert::setAccessoryTextField(std::string text, Size size) {
  accessoryText_ = std::move(text);
  accessorySize_ = size;
}

// A button titled exactly "Cancel" wins wherever it stands, otherwise the last one does: "Delete",
// "Keep" gives 1000 + 2 - 1 = 1001.
long Alert::cancelResponse() const {
  std::vector<std::string> all = buttons();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == "Cancel") return ModalResponse::firstButton + static_cast<long>(i);
  }
  return ModalResponse::firstButton + static_cast<long>(all.size()) - 1;
}

std::optional<long> Alert::responseFor(const std::string& title) const {
  std::vector<std::string> all = buttons();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == title) return ModalResponse::firstButton + static_cast<long>(i);
  }
  return std::nullopt;
}

long Alert::answer() {
  // Looked up again because a sheet gets here on a later turn, when another answerer may be
  // installed.
  if (auto* driver = testing_only::AlertAnswerer::installed()) return driver->respond(*this);
  return cancelResponse();
}

long Alert::runModal() {
  if (testing_only::AlertAnswerer::installed()) return answer();
  // On a display the person answers; the key window, if any, is its parent.
  if (LiveAlerts* live = liveAlerts()) return live->runModal(*this, Application::shared().keyWindow().get());
  return answer();
}

void Alert::beginSheetModal(const std::shared_ptr<Window>& window, std::function<void(long)> completion) {
  sheetWindow_ = window;
  if (window) window->setAttachedSheet(weak_from_this());
  LiveAlerts* live = testing_only::AlertAnswerer::installed() ? nullptr : liveAlerts();
  if (live) {
    // Capturing self keeps the alert alive until the response comes, even if the caller drops it.
    live->begin(*this, window.get(), [self = shared_from_this(), completion = std::move(completion)](long response) {
      if (auto sheetOf = self->sheetWindow()) sheetOf->setAttachedSheet({});
      if (completion) completion(response);
    });
    return;
  }
  mainQueue().post([self = shared_from_this(), completion = std::move(completion)] {
    long response = self->answer();
    // Detached before the completion runs, so the completion can attach the next sheet to the same
    // window.
    if (auto sheetOf = self->sheetWindow()) sheetOf->setAttachedSheet({});
    if (completion) completion(response);
  });
}

namespace testing_only {

AlertAnswerer::AlertAnswerer() : previous_(installedAnswerer) { installedAnswerer = this; }

// Puts back the previous answerer, so nested ones must end in reverse order of creation.
AlertAnswerer::~AlertAnswerer() { installedAnswerer = previous_; }

AlertAnswerer* AlertAnswerer::installed() { return installedAnswerer; }

}  // namespace testing_only

}  // namespace vesk::appkit
