#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "base/main_queue.hpp"
#include "base/url.hpp"
#include "core/core.hpp"
#include "foundation/account.hpp"
#include "interface/welcome_window.hpp"
#include "platform/appkit/window.hpp"
#include "platform/auth/web_auth_session.hpp"
#include "shell/shell_environment.hpp"

namespace vesk {

class AppDelegate;
class SignInFlow;

namespace testing_only {
// As though a sign-in or a set-up were under way, or over, without one.
void stageSignIn(SignInFlow& flow, bool running);
void stageSetUp(SignInFlow& flow, bool running);
}  // namespace testing_only

// The sign-in and the server set-up: the running sign-in and its generation, the
// sign-in sheet and the answer it owes, the set-up under way, the sheet's fallback
// anchor, and the sign-in window. Main queue only; its closures hold the delegate
// weakly.
class SignInFlow {
 public:
  SignInFlow(AppDelegate& owner, const Core& core, const ShellEnvironment& environment,
             std::shared_ptr<MainQueue> queue);
  SignInFlow(const SignInFlow&) = delete;
  SignInFlow& operator=(const SignInFlow&) = delete;

  void signIn(bool runSessions);
  void cancelSignIn();
  // Shows the sign-in page; `done` gets the way back or the error, a cancellation
  // when `cancelled` was already requested. Main queue.
  void sheet(const Url& page, std::shared_ptr<std::promise<Url>> done, std::stop_token cancelled = {});
  void closeSheet();
  // Answers the waiting sheet with the first sign-in return among `urls`.
  void takeReturns(const std::vector<std::string>& urls);
  std::shared_ptr<PresentationAnchor> presentationAnchor();
  // `done` runs on the main queue when the set-up has ended either way.
  void setUpThisMac(const Account& account, std::function<void()> done = {});
  void finishSignIn(const Account& account, const std::optional<std::string>& name);
  void continueWithoutServer(const Account& account);
  void revealWelcome();
  std::optional<std::string> useServer(const std::string& text);
  struct SessionsHere {
    std::optional<std::string> note;
    bool can;
  };
  SessionsHere sessionsHere() const;
  void signedOut(const std::optional<std::string>& why);
  void showWelcome(const std::optional<std::string>& message);

  // A sign-in is running.
  bool signingIn() const { return signInTask_.has_value(); }
  // The generation of the latest sign-in attempt.
  int signInID() const { return signInID_; }
  // A server set-up is running.
  bool settingUp() const { return settingUp_; }
  // The open sign-in sheet.
  const std::shared_ptr<WebAuthenticationSession>& session() const { return auth_; }
  const std::shared_ptr<WelcomeWindow>& welcome() const { return welcome_; }

 private:
  friend void testing_only::stageSignIn(SignInFlow& flow, bool running);
  friend void testing_only::stageSetUp(SignInFlow& flow, bool running);
  void signInEnded(int id, std::exception_ptr error);
  // Whether sign-in `id` is the one under way: not cancelled, not replaced.
  bool isCurrentSignIn(int id) const { return id == signInID_ && signInTask_.has_value(); }
  // Hands the waiting answer out, and forgets it.
  std::shared_ptr<std::promise<Url>> takeSheetDone();
  void dropSession();

  AppDelegate& owner_;
  const Core& core_;
  const ShellEnvironment& environment_;
  const std::shared_ptr<MainQueue> queue_;

  std::shared_ptr<WebAuthenticationSession> auth_;
  std::shared_ptr<std::promise<Url>> sheetDone_;
  std::optional<std::stop_source> signInTask_;
  int signInID_ = 0;
  bool settingUp_ = false;
  std::shared_ptr<appkit::Window> anchor_;
  std::shared_ptr<WelcomeWindow> welcome_;
};

}  // namespace vesk
