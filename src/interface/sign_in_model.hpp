#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "base/one_of.hpp"
#include "foundation/constants.hpp"
#include "platform/ui/observable.hpp"

namespace vesk {

// The cases of the sign-in window's phase, in their declared order.
namespace sign_in_phase {
// The finished card: the name under which this Mac became one of the person's
// servers, none when it did not become one.
struct Done {
  std::optional<std::string> name;
  bool operator==(const Done&) const = default;
};
// The sign-in card.
struct Idle {
  bool operator==(const Idle&) const = default;
};
// The browser sign-in is under way.
struct SigningIn {
  bool operator==(const SigningIn&) const = default;
};
// The set-up checklist.
struct SettingUp {
  bool operator==(const SettingUp&) const = default;
};
}  // namespace sign_in_phase

// Which card the sign-in window shows. A new value is Idle.
struct SignInPhase : OneOf<sign_in_phase::Idle, sign_in_phase::Done, sign_in_phase::Idle, sign_in_phase::SigningIn,
                           sign_in_phase::SettingUp> {
  using Done = sign_in_phase::Done;
  using Idle = sign_in_phase::Idle;
  using SigningIn = sign_in_phase::SigningIn;
  using SettingUp = sign_in_phase::SettingUp;

  using OneOf::OneOf;
};

std::ostream& operator<<(std::ostream& out, const SignInPhase& phase);

// What the sign-in window shows, and the six ways its buttons reach the
// application. It has no logic of its own: the window controller moves it from
// phase to phase, the shell writes a few fields and sets the callbacks, and the
// view writes the server line's fields and the switch. Main thread only; hold
// it in a shared_ptr.
class SignInModel : public ui::ObservableObject {
 public:
  using Phase = SignInPhase;

  // The steps of the set-up checklist, in the order of its rows.
  enum class StepID { signedIn, pairing, installing, starting };
  static constexpr std::array<StepID, 4> allSteps = {StepID::signedIn, StepID::pairing, StepID::installing,
                                                     StepID::starting};
  enum class StepState { waiting, running, done, failed };

  SignInModel();

  ui::Published<Phase> phase{*this, Phase()};
  // A step without an entry is waiting.
  ui::Published<std::map<StepID, StepState>> steps{*this, {}};
  ui::Published<std::optional<std::string>> stepError{*this, std::nullopt};
  ui::Published<bool> retryable{*this, true};
  ui::Published<bool> runSessions{*this, true};
  ui::Published<bool> canRun{*this, true};
  ui::Published<std::optional<std::string>> sessionsNote{*this, std::nullopt};
  ui::Published<bool> canMove{*this, false};
  ui::Published<std::string> server{*this, DEFAULT_SERVER};
  ui::Published<std::string> serverDraft{*this, ""};
  ui::Published<bool> editingServer{*this, false};
  ui::Published<std::optional<std::string>> serverError{*this, std::nullopt};
  ui::Published<std::optional<std::string>> note{*this, std::nullopt};
  ui::Published<bool> noteIsError{*this, true};
  ui::Published<std::string> browser;
  ui::Published<bool> sheetOpen{*this, false};
  ui::Published<bool> working{*this, false};

  // The callbacks; each does nothing until the shell replaces it, so a model
  // nobody wired is safe to show. The view reads them at the moment of use.
  // onSignIn gets whether to make this Mac a server; onServer gets a typed
  // address and answers why it was refused, none when it was taken.
  std::function<void(bool)> onSignIn = [](bool) {};
  std::function<void()> onCancel = [] {};
  std::function<void()> onMove = [] {};
  std::function<std::optional<std::string>(const std::string&)> onServer = [](const std::string&) {
    return std::optional<std::string>();
  };
  std::function<void()> onRetry = [] {};
  std::function<void()> onContinue = [] {};

  // A step's state in `steps`, waiting when it has none.
  StepState state(StepID step) const;

  // The checklist row's text of a step.
  static std::string title(StepID step);
  // A step's raw value ("signedIn"), and the step a raw value names, exactly.
  static std::string rawValue(StepID step);
  static std::optional<StepID> step(const std::string& rawValue);
};

std::ostream& operator<<(std::ostream& out, SignInModel::StepID step);
std::ostream& operator<<(std::ostream& out, SignInModel::StepState state);

}  // namespace vesk
