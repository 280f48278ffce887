/*
 * Takes web sign-in sessions through their life: made with a callback, given a presentation
 * provider, started, then finished or cancelled. A recording workspace stands in for the browser
 * and keeps the addresses it was asked to open, while the callback's results land in a Recorded.
 * The provider must be set before start() can succeed, and a started session is the current one
 * until it ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/errors.hpp"
#include "platform/appkit/workspace.hpp"
#include "platform/auth/web_auth_session.hpp"
#include "testing/recording_workspace.hpp"

namespace vesk {
namespace {

// Hands out the same anchor at every call, so a test can compare it by identity with the one the
// session holds.
struct Provider : WebAuthenticationPresentationContextProviding {
  std::shared_ptr<PresentationAnchor> anchor = std::make_shared<PresentationAnchor>();
  std::shared_ptr<PresentationAnchor> presentationAnchor(WebAuthenticationSession&) override { return anchor; }
};

// Keeps the count of callbacks beside the latest result, since a repeated call with equal values
// would otherwise go unseen.
struct Recorded {
  int calls = 0;
  std::optional<std::string> url;
  std::exception_ptr error;
};

std::shared_ptr<WebAuthenticationSession> makeSession(Recorded& recorded) {
  // The callback refers to the caller's Recorded, which therefore has to be declared before the
  // session and outlive it.
  return WebAuthenticationSession::make(*Url::parse("https://vesk.example/pair?pair=p"), "vesk",
                                        [&recorded](const std::optional<Url>& url, std::exception_ptr error) {
                                          ++recorded.calls;
                                          if (url) recorded.url = url->toString();
                                          recorded.error = error;
                                        });
}

TEST(WebAuthenticationSession, StartOpensThePageInTheBrowserOnce) {
  appkit::RecordingWorkspace workspace;
  Recorded recorded;
  auto session = makeSession(recorded);
  EXPECT_FALSE(session->start());  // no provider
  auto provider = std::make_shared<Provider>();
  session->presentationContextProvider = provider;
  EXPECT_TRUE(session->start());
  EXPECT_EQ(session->anchor(), provider->anchor);
  EXPECT_EQ(workspace.opened(), (std::vector<std::string>{"https://vesk.example/pair?pair=p"}));
  EXPECT_EQ(WebAuthenticationSession::current(), session);
  // Starting a session that is already running returns false and opens no second page.
  EXPECT_FALSE(session->start());
  EXPECT_EQ(workspace.opened().size(), 1u);
}

TEST(WebAuthenticationSession, ABrowserThatRefusesThePageFailsTheStart) {
  // An opener that answers false makes start() return false even though the provider is set.
  appkit::testing_only::ScopedOpener refusing([](const std::string&) { return false; });
  Recorded recorded;
  auto session = makeSession(recorded);
  auto provider = std::make_shared<Provider>();
  session->presentationContextProvider = provider;
  EXPECT_FALSE(session->start());
}

TEST(WebAuthenticationSession, CompletesAtMostOnceAndNeverAfterCancel) {
  appkit::RecordingWorkspace workspace;
  auto provider = std::make_shared<Provider>();
  Recorded finished;
  auto session = makeSession(finished);
  session->finish(*Url::parse("vesk://paired?pair=p&grant=g"));  // not started: nothing
  EXPECT_EQ(finished.calls, 0);
  session->presentationContextProvider = provider;
  ASSERT_TRUE(session->start());
  session->finish(*Url::parse("vesk://paired?pair=p&grant=g"));
  // The session has already finished, so this late cancel must not call back: the count stays at 1
  // and the address is kept.
  session->cancelByPerson();
  EXPECT_EQ(finished.calls, 1);
  EXPECT_EQ(finished.url, std::optional<std::string>("vesk://paired?pair=p&grant=g"));
  EXPECT_FALSE(WebAuthenticationSession::current());

  Recorded cancelled;
  auto other = makeSession(cancelled);
  other->presentationContextProvider = provider;
  ASSERT_TRUE(other->start());
  // A cancel by the person is reported, as one callback with an error that isCancel() recognises.
  other->cancelByPerson();
  ASSERT_EQ(cancelled.calls, 1);
  EXPECT_TRUE(isCancel(cancelled.error));

  Recorded dropped;
  auto third = makeSession(dropped);
  third->presentationContextProvider = provider;
  ASSERT_TRUE(third->start());
  // Unlike cancelByPerson(), cancel() ends the session silently, and the finish() that follows is
  // ignored as well.
  third->cancel();
  third->finish(*Url::parse("vesk://paired?pair=p&grant=g"));
  EXPECT_EQ(dropped.calls, 0);
}

}  // namespace
}  // namespace vesk
