#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/alert.hpp"

namespace vesk::appkit {

// Answers alerts for its scope, as the person would, and keeps what it saw.
class AlertDriver : public testing_only::AlertAnswerer {
 public:
  struct Shown {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
    AlertStyle style;
    bool sheet;
    std::optional<std::string> accessoryText;
  };
  using Answer = std::function<long(Alert&)>;

  // The next alerts press the button with this title (in order of calls).
  void pressButton(std::string title);
  void answer(long response);
  void answerWith(Answer answer);

  // Every alert shown while the driver was installed, oldest first.
  const std::vector<Shown>& shown() const { return shown_; }
  // Alerts that found no queued answer and ended with their cancel button.
  int unanswered() const { return unanswered_; }

  long respond(Alert& alert) override;

 private:
  std::deque<Answer> answers_;
  std::vector<Shown> shown_;
  int unanswered_ = 0;
};

}  // namespace vesk::appkit
