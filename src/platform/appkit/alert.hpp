#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/window.hpp"
#include "platform/drawing/geometry.hpp"

namespace vesk::appkit {

enum class AlertStyle { warning, informational, critical };

// The responses a modal run ends with: the first button answers 1000, the
// second 1001, and so on.
namespace ModalResponse {
inline constexpr long firstButton = 1000;
inline constexpr long secondButton = 1001;
inline constexpr long thirdButton = 1002;
}  // namespace ModalResponse

// A modal alert (AppKit's NSAlert): a message, an informative text, buttons in
// order and, for a prompt, a text field as its accessory. There is no screen
// here: an installed AlertDriver answers it; without one the alert ends with its
// cancelling button (the last of several, the only one otherwise), so nothing
// is ever confirmed that nobody saw.
class Alert : public std::enable_shared_from_this<Alert> {
 public:
  static std::shared_ptr<Alert> make();

  const std::string& messageText() const { return messageText_; }
  void setMessageText(std::string text) { messageText_ = std::move(text); }
  const std::string& informativeText() const { return informativeText_; }
  void setInformativeText(std::string text) { informativeText_ = std::move(text); }
  AlertStyle alertStyle() const { return style_; }
  void setAlertStyle(AlertStyle style) { style_ = style; }

  void addButton(std::string title) { buttons_.push_back(std::move(title)); }
  // The buttons as shown: one "OK" when none was added.
  std::vector<std::string> buttons() const;

  // A text field as the accessory, holding `text`; the answer can change it.
  void setAccessoryTextField(std::string text, Size size);
  bool hasAccessoryTextField() const { return accessorySize_.has_value(); }
  const std::string& accessoryText() const { return accessoryText_; }
  void setAccessoryText(std::string text) { accessoryText_ = std::move(text); }
  std::optional<Size> accessorySize() const { return accessorySize_; }

  // Runs the alert application-modally and answers the button's response.
  long runModal();
  // Shows it as a sheet on `window`; the handler gets the response on a later
  // turn of the main queue.
  void beginSheetModal(const std::shared_ptr<Window>& window, std::function<void(long)> completion);
  // The response of the cancelling button.
  long cancelResponse() const;
  // The response of the button with this title, none when there is none.
  std::optional<long> responseFor(const std::string& title) const;

  // The window it is a sheet of, if it is one.
  std::shared_ptr<Window> sheetWindow() const { return sheetWindow_.lock(); }

 private:
  long answer();

  std::string messageText_;
  std::string informativeText_;
  AlertStyle style_ = AlertStyle::warning;
  std::vector<std::string> buttons_;
  std::string accessoryText_;
  std::optional<Size> accessorySize_;
  std::weak_ptr<Window> sheetWindow_;
};

// Answers alerts for its scope, as the person would, and keeps what it saw.
class AlertDriver {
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

  AlertDriver();
  ~AlertDriver();
  AlertDriver(const AlertDriver&) = delete;
  AlertDriver& operator=(const AlertDriver&) = delete;

  // The next alerts press the button with this title (in order of calls).
  void pressButton(std::string title);
  void answer(long response);
  void answerWith(Answer answer);

  // Every alert shown while the driver was installed, oldest first.
  const std::vector<Shown>& shown() const { return shown_; }
  // Alerts that found no queued answer and ended with their cancel button.
  int unanswered() const { return unanswered_; }

  static AlertDriver* installed();
  long respond(Alert& alert);

 private:
  std::deque<Answer> answers_;
  std::vector<Shown> shown_;
  int unanswered_ = 0;
  AlertDriver* previous_;
};

}  // namespace vesk::appkit
