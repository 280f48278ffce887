#pragma once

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
// order and, for a prompt, a text field as its accessory. Without a screen an
// installed testing_only::AlertAnswerer answers it; without one the alert ends
// with its cancelling button (the last of several, the only one otherwise), so
// nothing is ever confirmed that nobody saw.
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

namespace testing_only {

// What answers alerts in place of the person: the latest one that exists (the
// tests' driver, testing/alert_driver.hpp, is one).
class AlertAnswerer {
 public:
  AlertAnswerer();
  virtual ~AlertAnswerer();
  AlertAnswerer(const AlertAnswerer&) = delete;
  AlertAnswerer& operator=(const AlertAnswerer&) = delete;

  virtual long respond(Alert& alert) = 0;
  static AlertAnswerer* installed();

 private:
  AlertAnswerer* previous_;
};

}  // namespace testing_only
}  // namespace vesk::appkit
