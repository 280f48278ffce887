/*
 * Queues answers and gives them to alerts in order, recording each alert before answering it. An
 * alert that finds the queue empty is counted and cancelled.
 */
#include "testing/alert_driver.hpp"

#include <stdexcept>

namespace vesk::appkit {

void AlertDriver::pressButton(std::string title) {
  answers_.push_back([title = std::move(title)](Alert& alert) {
    // The title is looked up when the alert appears, so a wrong title throws then, not when it is
    // queued.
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
  shown_.push_back({alert.messageText(), alert.informativeText(), alert.buttons(), alert.alertStyle(),
                    alert.sheetWindow() != nullptr, accessory});
  if (answers_.empty()) {
    ++unanswered_;
    return alert.cancelResponse();
  }
  // The answer leaves the queue before it runs, so an alert raised inside it takes the next one.
  Answer next = std::move(answers_.front());
  answers_.pop_front();
  return next(alert);
}

}  // namespace vesk::appkit
