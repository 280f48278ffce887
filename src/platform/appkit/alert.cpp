/*
 * Settles how an alert ends, run modally or as a sheet. An installed driver is asked first, then
 * the live desktop's alerts, and with neither the cancelling button's response is used. A sheet
 * stays tied to its window until the response is known. Drivers nest through one shared pointer,
 * so they must be destroyed in reverse order of creation.
 */
#include "platform/appkit/alert.hpp"

#include <stdexcept>

#include "base/main_queue.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/live_parts.hpp"

namespace vesk::appkit {
namespace {

AlertDriver* installedDriver = nullptr;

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

long Alert::cancelResponse() const {
  // A "Cancel" button wins wherever it stands: "Delete", "Cancel", "Help" give 1000 + 1 = 1001.
  // Without one the last button counts, so "Yes", "No" give 1000 + 2 - 1 = 1001. The list is never
  // empty, as buttons() supplies "OK".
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
  if (AlertDriver* driver = AlertDriver::installed()) return driver->respond(*this);
  return cancelResponse();
}

long Alert::runModal() {
  if (AlertDriver::installed()) return answer();
  // On a display the person answers; the key window, if any, is its parent.
  if (LiveAlerts* live = liveAlerts()) return live->runModal(*this, Application::shared().keyWindow().get());
  return answer();
}

void Alert::beginSheetModal(const std::shared_ptr<Window>& window, std::function<void(long)> completion) {
  sheetWindow_ = window;
  if (window) window->setAttachedSheet(weak_from_this());
  LiveAlerts* live = AlertDriver::installed() ? nullptr : liveAlerts();
  if (live) {
    // The captured self keeps the alert alive until the response arrives; the window is held
    // weakly and may be gone by then.
    live->begin(*this, window.get(), [self = shared_from_this(), completion = std::move(completion)](long response) {
      if (auto sheetOf = self->sheetWindow()) sheetOf->setAttachedSheet({});
      if (completion) completion(response);
    });
    return;
  }
  mainQueue().post([self = shared_from_this(), completion = std::move(completion)] {
    // The driver is looked up again on this later turn, so one installed since the sheet began
    // still answers.
    long response = self->answer();
    // Detached before the completion runs, so a new sheet that the completion attaches to this
    // window is not cleared.
    if (auto sheetOf = self->sheetWindow()) sheetOf->setAttachedSheet({});
    if (completion) completion(response);
  });
}

AlertDriver::AlertDriver() : previous_(installedDriver) { installedDriver = this; }

AlertDriver::~AlertDriver() { installedDriver = previous_; }

AlertDriver* AlertDriver::installed() { return installedDriver; }

void AlertDriver::pressButton(std::string title) {
  answers_.push_back([title = std::move(title)](Alert& alert) {
    if (auto response = alert.responseFor(title)) return *response;
    throw std::logic_error("the alert \"" + alert.messageText() + "\" has no button \"" + title + "\"");
  });
}

void AlertDriver::answer(long response) {
  answers_.push_back([response](Alert&) { return response; });
}

void AlertDriver::answerWith(Answer answer) { answers_.push_back(std::move(answer)); }

long AlertDriver::respond(Alert& alert) {
  std::optional<std::string> accessory;
  if (alert.hasAccessoryTextField()) accessory = alert.accessoryText();
  // Recorded before the answer runs, so the entry keeps the accessory text as offered, not as the
  // answer changes it.
  shown_.push_back({alert.messageText(), alert.informativeText(), alert.buttons(), alert.alertStyle(),
                    alert.sheetWindow() != nullptr, accessory});
  if (answers_.empty()) {
    ++unanswered_;
    return alert.cancelResponse();
  }
  Answer next = std::move(answers_.front());
  // Removed before it is called: an answer that runs another alert then meets the next queued
  // answer, not itself.
  answers_.pop_front();
  return next(alert);
}

}  // namespace vesk::appkit
