#pragma once

#include <memory>
#include <optional>
#include <string>

#include "interface/sign_in_model.hpp"
#include "platform/ui/view.hpp"

namespace vesk {

// The whole content of the sign-in window, drawn from its model: the brand
// header, the offer to move into Applications, and one body per phase (the
// sign-in card, the wait for the browser, the set-up checklist, the finished
// card). It acts only by writing the server line's fields and the switch of the
// model and by calling the model's callbacks; it keeps no state of its own.
class SignInView {
 public:
  // The sign-in window's width, which the screen is laid out for.
  static constexpr double width = 440;

  explicit SignInView(std::shared_ptr<SignInModel> model) : model_(std::move(model)) {}

  const std::shared_ptr<SignInModel>& model() const { return model_; }

  // The screen for the model as it is now.
  ui::View body() const;
  // The screen, drawn again after every change of the model.
  operator ui::View() const;

  // The server field's submit and its "Use" button: hands the typed address to
  // the model's onServer; a refusal shows under the field, an accepted address
  // closes the editor.
  void useServer() const;

 private:
  ui::View header() const;
  ui::View moveCard() const;
  ui::View idle() const;
  ui::View serverLine() const;
  ui::View signingIn() const;
  ui::View settingUp() const;
  ui::View stepRow(SignInModel::StepID step) const;
  ui::View done(const std::optional<std::string>& name) const;
  static ui::View stepIcon(SignInModel::StepState state);

  std::shared_ptr<SignInModel> model_;
};

}  // namespace vesk
