#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/url.hpp"
#include "platform/auth/presentation_anchor.hpp"

namespace vesk {

class WebAuthenticationSession;

// Chooses the window the sign-in sheet is shown over.
class WebAuthenticationPresentationContextProviding {
 public:
  virtual ~WebAuthenticationPresentationContextProviding();
  virtual std::shared_ptr<PresentationAnchor> presentationAnchor(WebAuthenticationSession& session) = 0;
};

// The system's web-authentication sheet: shows a sign-in page and answers the
// address in `callbackScheme` that the page sends the browser back to. Linux has
// no such sheet: start() opens the page in the person's browser through the
// workspace, and the way back reaches the application as an opened URL, so the
// session completes only when someone calls finish() or cancelByPerson(). Main
// queue only; hold it in a shared_ptr.
class WebAuthenticationSession : public std::enable_shared_from_this<WebAuthenticationSession> {
 public:
  // Gets the callback address, or the error (AuthSessionError code 1 for the
  // person's own cancel). Runs at most once, and never after cancel().
  using Completion = std::function<void(const std::optional<Url>& callback, std::exception_ptr error)>;

  static std::shared_ptr<WebAuthenticationSession> make(Url url, std::string callbackScheme, Completion completion);

  const Url url;
  const std::string callbackScheme;
  std::weak_ptr<WebAuthenticationPresentationContextProviding> presentationContextProvider;
  bool prefersEphemeralWebBrowserSession = false;

  // Shows the page. False when it was started before, has no provider, or the
  // browser did not take the page.
  bool start();
  // Closes the sheet without calling the completion.
  void cancel();

  bool isStarted() const { return started_; }
  bool isCancelled() const { return cancelled_; }
  bool isFinished() const { return finished_; }
  // The anchor the provider gave at start().
  std::shared_ptr<PresentationAnchor> anchor() const { return anchor_.lock(); }

  // The sheet ends with the browser sent back to `callback`.
  void finish(const Url& callback);
  // The sheet ends with the person's cancel.
  void cancelByPerson();
  // The sheet ends with neither an address nor an error.
  void finishEmpty();

  // The session started last that has not ended (tests).
  static std::shared_ptr<WebAuthenticationSession> current();

 private:
  struct Passkey {};

 public:
  WebAuthenticationSession(Passkey, Url url, std::string callbackScheme, Completion completion);

 private:
  void complete(const std::optional<Url>& callback, std::exception_ptr error);

  Completion completion_;
  bool started_ = false;
  bool cancelled_ = false;
  bool finished_ = false;
  std::weak_ptr<PresentationAnchor> anchor_;
};

}  // namespace vesk
