/*
 * Runs a browser sign-in as a one-way state machine: start() opens the page, and the first ending
 * after it settles the session. The three endings meet in complete(), which calls the handler,
 * while cancel() drops the handler uncalled. The session started last is also kept in a
 * process-wide weak pointer for current().
 */
#include "platform/auth/web_auth_session.hpp"

#include "base/errors.hpp"
#include "platform/appkit/workspace.hpp"

namespace vesk {

namespace {
// Being weak, this does not keep a session alive; once its owners let go, current() returns null.
std::weak_ptr<WebAuthenticationSession>& currentSession() {
  static std::weak_ptr<WebAuthenticationSession> session;
  return session;
}
}  // namespace

WebAuthenticationPresentationContextProviding::~WebAuthenticationPresentationContextProviding() = default;

std::shared_ptr<WebAuthenticationSession> WebAuthenticationSession::make(Url url, std::string callbackScheme,
                                                                         Completion completion) {
  return std::make_shared<WebAuthenticationSession>(Passkey{}, std::move(url), std::move(callbackScheme),
                                                    std::move(completion));
}

WebAuthenticationSession::WebAuthenticationSession(Passkey, Url url, std::string callbackScheme, Completion completion)
    : url(std::move(url)), callbackScheme(std::move(callbackScheme)), completion_(std::move(completion)) {}

bool WebAuthenticationSession::start() {
  if (started_ || cancelled_) return false;
  auto provider = presentationContextProvider.lock();
  if (!provider) return false;
  anchor_ = provider->presentationAnchor(*this);
  if (!appkit::Workspace::shared().open(url)) return false;
  // Set only after the page was opened, so a start() that failed can be tried again, and endings
  // before this point are ignored.
  started_ = true;
  currentSession() = weak_from_this();
  return true;
}

void WebAuthenticationSession::cancel() {
  cancelled_ = true;
  completion_ = nullptr;
}

void WebAuthenticationSession::finish(const Url& callback) { complete(callback, nullptr); }

void WebAuthenticationSession::cancelByPerson() {
  complete(std::nullopt, std::make_exception_ptr(AuthSessionError(1)));
}

void WebAuthenticationSession::finishEmpty() { complete(std::nullopt, nullptr); }

void WebAuthenticationSession::complete(const std::optional<Url>& callback, std::exception_ptr error) {
  if (!started_ || cancelled_ || finished_) return;
  // Set before the handler runs, so a handler that calls finish() again returns at the check
  // above.
  finished_ = true;
  // The handler may drop the last reference to this session.
  auto keep = shared_from_this();
  // The handler runs from a local, so a cancel() made inside it clears only the member and not the
  // function being executed.
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(callback, error);
}

std::shared_ptr<WebAuthenticationSession> WebAuthenticationSession::current() {
  auto session = currentSession().lock();
  if (!session || session->cancelled_ || session->finished_) return nullptr;
  return session;
}

}  // namespace vesk
