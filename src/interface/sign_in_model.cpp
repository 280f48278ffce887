/*
 * Gives the sign-in model its start value for the browser, its step lookup and the texts of its
 * enums. The raw names serve both directions, from step to text and back, and also the stream
 * output. The phase's stream output has a second use: the sign-in view takes it as its animation
 * key.
 */
#include "interface/sign_in_model.hpp"

#include "interface/sign_in_browser.hpp"

namespace vesk {

// The browser's name is asked for once, when the model is made; a later change of default browser
// shows only if someone writes the field.
SignInModel::SignInModel() : browser(*this, defaultBrowserName()) {}

SignInModel::StepState SignInModel::state(StepID step) const {
  // Uses find so that asking about a missing step doesn't add it to the map.
  auto found = steps->find(step);
  return found == steps->end() ? StepState::waiting : found->second;
}

std::string SignInModel::title(StepID step) {
  switch (step) {
    case StepID::signedIn: return "Signed in";
    case StepID::pairing: return "Making this Mac one of your servers";
    case StepID::installing: return "Installing its worker";
    case StepID::starting: return "Starting it";
  }
  return "";
}

std::string SignInModel::rawValue(StepID step) {
  switch (step) {
    case StepID::signedIn: return "signedIn";
    case StepID::pairing: return "pairing";
    case StepID::installing: return "installing";
    case StepID::starting: return "starting";
  }
  return "";
}

// Searches by rawValue, so the two can't drift apart as long as the names stay distinct. The match
// is case-sensitive: "pairing" is found, "Pairing" gives none.
std::optional<SignInModel::StepID> SignInModel::step(const std::string& rawValue) {
  for (StepID candidate : allSteps) {
    if (SignInModel::rawValue(candidate) == rawValue) return candidate;
  }
  return std::nullopt;
}

// The output includes the name in Done, as in "done(Studio)", or "done(none)" without one. Keep
// the texts of the phases distinct, or the view won't animate between them.
std::ostream& operator<<(std::ostream& out, const SignInPhase& phase) {
  if (phase.is<SignInPhase::Done>()) {
    const auto& name = phase.as<SignInPhase::Done>().name;
    return out << "done(" << (name ? *name : "none") << ")";
  }
  if (phase.is<SignInPhase::Idle>()) return out << "idle";
  if (phase.is<SignInPhase::SigningIn>()) return out << "signingIn";
  return out << "settingUp";
}

std::ostream& operator<<(std::ostream& out, SignInModel::StepID step) { return out << SignInModel::rawValue(step); }

std::ostream& operator<<(std::ostream& out, SignInModel::StepState state) {
  switch (state) {
    case SignInModel::StepState::waiting: return out << "waiting";
    case SignInModel::StepState::running: return out << "running";
    case SignInModel::StepState::done: return out << "done";
    case SignInModel::StepState::failed: return out << "failed";
  }
  return out;
}

}  // namespace vesk
