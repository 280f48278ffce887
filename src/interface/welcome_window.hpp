#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "interface/sign_in_model.hpp"
#include "platform/appkit/window.hpp"
#include "platform/appkit/window_controller.hpp"

namespace vesk {

// The sign-in window's controller: it owns the window that hosts the sign-in
// view over its own model, and is the only writer of the model's phase and
// checklist, through the methods below. It is also its window's delegate, and
// reports the window's closing through onClose. None of the methods shows,
// hides or closes the window. Main thread only.
class WelcomeWindow : public appkit::WindowController,
                      public appkit::WindowDelegate,
                      public std::enable_shared_from_this<WelcomeWindow> {
 public:
  using StepID = SignInModel::StepID;
  using StepState = SignInModel::StepState;

  static constexpr const char* title = "Vesk";
  static constexpr appkit::Size contentSize{440, 600};

  // A new controller with a fresh model and its window, made but not shown.
  static std::shared_ptr<WelcomeWindow> make();

  // The model the view observes; fixed for the controller's life.
  const std::shared_ptr<SignInModel> model;
  // Called when the window is about to close; does nothing until set.
  std::function<void()> onClose = [] {};

  // Shows the window as a window controller does, then leaves no control of
  // the view with keyboard focus.
  void showWindow() override;
  void windowWillClose(appkit::Window& window) override;

  // Fills the window each time it is brought up; drops the person's earlier
  // choice on the switch and asks for the browser again.
  void show(const std::string& server, const std::optional<std::string>& sessionsNote, bool canRunSessions,
            bool canMove);
  // The sign-in card, with a note (an error unless `error` is false) or none.
  void idle(const std::optional<std::string>& note, bool error = true);
  void signingIn();
  void sheetOpened();
  // The checklist from its start: signed in, pairing under way, no error.
  void settingUp();
  void step(StepID step, StepState state);
  // Fails the first running step, if any, and shows `message`.
  void stepFailed(const std::string& message, bool retryable = true);
  // The finished card; the checklist stays as it was behind it.
  void done(const std::optional<std::string>& name);

 private:
  struct Passkey {};

 public:
  WelcomeWindow(Passkey, std::shared_ptr<SignInModel> model, std::shared_ptr<appkit::Window> window);
};

}  // namespace vesk
