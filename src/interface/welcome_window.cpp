/*
 * Connects the sign-in model, its window and the code that drives the sign-in. Callers report
 * progress through the methods here, which only write model fields; the SignInView in the window
 * observes that model and redraws itself. show() sets the facts about this Mac and the server but
 * leaves the phase alone, which the other calls choose.
 */
#include "interface/welcome_window.hpp"

#include "interface/kit_window.hpp"
#include "interface/sign_in_browser.hpp"
#include "interface/sign_in_view.hpp"

namespace vesk {

std::shared_ptr<WelcomeWindow> WelcomeWindow::make() {
  auto model = std::make_shared<SignInModel>();
  auto window = kitWindow(title, contentSize, SignInView(model), false);
  auto controller = std::make_shared<WelcomeWindow>(Passkey{}, model, window);
  // Has to wait until the controller is held by a shared pointer, since that pointer is what the
  // window is given.
  window->setDelegate(controller);
  return controller;
}

WelcomeWindow::WelcomeWindow(Passkey, std::shared_ptr<SignInModel> model, std::shared_ptr<appkit::Window> window)
    : appkit::WindowController(std::move(window)), model(std::move(model)) {}

void WelcomeWindow::showWindow() {
  appkit::WindowController::showWindow();
  if (window()) window()->makeFirstResponder(nullptr);
}

void WelcomeWindow::windowWillClose(appkit::Window&) {
  // Copied: the closure may replace itself or drop this controller.
  auto closed = onClose;
  if (closed) closed();
}

void WelcomeWindow::show(const std::string& server, const std::optional<std::string>& sessionsNote, bool canRunSessions,
                         bool canMove) {
  model->server = server;
  model->canRun = canRunSessions;
  // The switch starts on wherever sessions can run.
  model->runSessions = canRunSessions;
  model->sessionsNote = sessionsNote;
  model->canMove = canMove;
  model->browser = defaultBrowserName();
}

void WelcomeWindow::idle(const std::optional<std::string>& note, bool error) {
  model->phase = SignInPhase::Idle{};
  model->note = note;
  model->noteIsError = error;
}

void WelcomeWindow::signingIn() {
  model->note = std::nullopt;
  model->sheetOpen = false;
  model->phase = SignInPhase::SigningIn{};
}

void WelcomeWindow::sheetOpened() {
  model->browser = defaultBrowserName();
  model->sheetOpen = true;
}

void WelcomeWindow::settingUp() {
  model->steps = {{StepID::signedIn, StepState::done}, {StepID::pairing, StepState::running}};
  model->stepError = std::nullopt;
  model->retryable = true;
  model->phase = SignInPhase::SettingUp{};
}

void WelcomeWindow::step(StepID step, StepState state) {
  // Changed in a copy and assigned back whole, so the model sees one write of the complete
  // checklist.
  auto steps = model->steps.get();
  steps[step] = state;
  model->steps = std::move(steps);
}

void WelcomeWindow::stepFailed(const std::string& message, bool retryable) {
  model->retryable = retryable;
  auto steps = model->steps.get();
  for (StepID candidate : SignInModel::allSteps) {
    auto found = steps.find(candidate);
    if (found == steps.end() || found->second != StepState::running) continue;
    found->second = StepState::failed;
    model->steps = std::move(steps);
    // Must follow the move: `steps` is spent by now and `found` pointed into it. With no step
    // running the checklist stays as it is and only the message appears.
    break;
  }
  model->stepError = message;
}

void WelcomeWindow::done(const std::optional<std::string>& name) { model->phase = SignInPhase::Done{name}; }

}  // namespace vesk
