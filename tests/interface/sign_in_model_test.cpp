/*
 * Checks the state behind the sign-in screen without drawing it: the values a new model starts
 * with, what its callbacks answer before they are set, and how phases and steps compare and
 * convert. The browser tests then turn an application ID into a name to show, first through
 * browserName with a lookup made up here, then through defaultBrowserName, which gets the ID
 * itself. Where the result depends on the default application, a ScopedDefaultApplication pins it,
 * so the browser of the machine running the tests doesn't matter.
 */
#include "interface/sign_in_model.hpp"

#include <gtest/gtest.h>

#include "interface/sign_in_browser.hpp"
#include "platform/appkit/workspace.hpp"

namespace vesk {
namespace {

using Phase = SignInModel::Phase;
using StepID = SignInModel::StepID;

using appkit::testing_only::ScopedDefaultApplication;

TEST(SignInModel, StartsOnTheSignInCardWithTheSwitchOnAndNotesAsErrors) {
  // Pinned before the model is built, so the "your browser" expected below can't depend on this
  // machine.
  ScopedDefaultApplication none(std::nullopt);
  SignInModel model;
  EXPECT_EQ(model.phase.get(), Phase(Phase::Idle{}));
  EXPECT_TRUE(model.steps->empty());
  EXPECT_EQ(model.stepError.get(), std::nullopt);
  EXPECT_TRUE(model.retryable);
  EXPECT_TRUE(model.runSessions);
  EXPECT_TRUE(model.canRun);
  EXPECT_EQ(model.sessionsNote.get(), std::nullopt);
  EXPECT_FALSE(model.canMove);
  EXPECT_EQ(model.server.get(), DEFAULT_SERVER);
  EXPECT_EQ(model.serverDraft.get(), "");
  EXPECT_FALSE(model.editingServer);
  EXPECT_EQ(model.serverError.get(), std::nullopt);
  EXPECT_EQ(model.note.get(), std::nullopt);
  EXPECT_TRUE(model.noteIsError);
  EXPECT_EQ(model.browser.get(), "your browser");
  EXPECT_FALSE(model.sheetOpen);
  EXPECT_FALSE(model.working);
  for (StepID step : SignInModel::allSteps) EXPECT_EQ(model.state(step), SignInModel::StepState::waiting) << step;
}

TEST(SignInModel, UnwiredCallbacksDoNothingAndAcceptEveryAddress) {
  SignInModel model;
  // None of these callbacks was set, so the model must start with ones that can be called. From
  // onServer, nullopt means the address is accepted, even an empty one.
  model.onSignIn(true);
  model.onCancel();
  model.onMove();
  model.onRetry();
  model.onContinue();
  EXPECT_EQ(model.onServer("not an address at all"), std::nullopt);
  EXPECT_EQ(model.onServer(""), std::nullopt);
}

TEST(SignInModel, PhasesAreEqualByCaseAndName) {
  struct Case {
    Phase a;
    Phase b;
    bool equal;
  };
  // Done with an empty name differs from Done without a name, so the name must be compared as an
  // optional and not by its text alone.
  const Case cases[] = {
      {Phase::Done{}, Phase::Done{}, true},
      {Phase::Done{"mini"}, Phase::Done{"mini"}, true},
      {Phase::Done{"mini"}, Phase::Done{}, false},
      {Phase::Done{"mini"}, Phase::Done{"studio"}, false},
      {Phase::Done{""}, Phase::Done{}, false},
      {Phase::Idle{}, Phase::Done{}, false},
      {Phase::Idle{}, Phase::Done{"mini"}, false},
      {Phase::Idle{}, Phase::Idle{}, true},
      {Phase::SigningIn{}, Phase::SettingUp{}, false},
      {Phase::SigningIn{}, Phase::SigningIn{}, true},
  };
  for (const Case& c : cases) {
    // Compared both ways round, so that Done{"mini"} against Done{} can't pass in one order and
    // fail in the other.
    EXPECT_EQ(c.a == c.b, c.equal) << c.a << " against " << c.b;
    EXPECT_EQ(c.b == c.a, c.equal) << c.b << " against " << c.a;
  }
}

TEST(SignInModel, StepsHaveFixedRawValuesTitlesAndOrder) {
  struct Case {
    StepID step;
    const char* raw;
    const char* title;
  };
  const Case cases[] = {
      {StepID::signedIn, "signedIn", "Signed in"},
      {StepID::pairing, "pairing", "Making this Mac one of your servers"},
      {StepID::installing, "installing", "Installing its worker"},
      {StepID::starting, "starting", "Starting it"},
  };
  // The index ties each row to its place in allSteps, so moving a step there fails here even if
  // its texts stay the same.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(SignInModel::allSteps[i], cases[i].step);
    EXPECT_EQ(SignInModel::rawValue(cases[i].step), cases[i].raw);
    EXPECT_EQ(SignInModel::title(cases[i].step), cases[i].title);
    EXPECT_EQ(SignInModel::step(cases[i].raw), cases[i].step);
  }
  // Raw values match exactly: another case, a trailing space, an empty string or a number gives
  // nullopt rather than a nearby step.
  for (const char* raw : {"Pairing", "", "pairing ", "signedin", "SIGNEDIN", "done", "0"}) {
    EXPECT_EQ(SignInModel::step(raw), std::nullopt) << '"' << raw << '"';
  }
}

TEST(DefaultBrowserName, NamesOnlyKnownBrowsersByTheirDisplayNameWithoutApp) {
  // Plays the part of the installed applications: an ID gives the display name, and nullopt means
  // there is none to show. "Brave.app Browser.app" has the suffix twice and must come out as
  // "Brave Browser", so removing it at the end alone isn't enough.
  auto names = [](const std::string& application) -> std::optional<std::string> {
    if (application == "com.google.Chrome.desktop") return "Google Chrome.app";
    if (application == "com.brave.Browser.desktop") return "Brave.app Browser.app";
    if (application == "com.apple.Safari") return "Safari";
    if (application == "company.thebrowser.Browser.desktop") return "Arc.APP";
    return std::nullopt;
  };
  struct Case {
    std::optional<std::string> application;
    std::string name;
  };
  const Case cases[] = {
      {"com.google.Chrome.desktop", "Google Chrome"},
      {"com.brave.Browser.desktop", "Brave Browser"},
      {"com.apple.Safari", "Safari"},
      {"company.thebrowser.Browser.desktop", "Arc.APP"},  // only ".app" exactly goes
      {"com.microsoft.edgemac.desktop", "your browser"},  // known, but not installed
      {"firefox.desktop", "your browser"},
      {"com.google.Chrome.beta.desktop", "your browser"},
      {"COM.GOOGLE.CHROME.desktop", "your browser"},
      {".desktop", "your browser"},
      {"", "your browser"},
      {std::nullopt, "your browser"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browserName(c.application, names), c.name) << c.application.value_or("(none)");
  }
}

TEST(DefaultBrowserName, AsksTheWorkspaceAndFallsBackWithoutAKnownInstalledBrowser) {
  for (std::optional<std::string> application :
       {std::optional<std::string>(), std::optional<std::string>("org.example.Browser.desktop"),
        std::optional<std::string>("com.apple.SafariTechnologyPreview.desktop")}) {
    // Built inside the loop, so each pinned application is released before the next one is set.
    ScopedDefaultApplication fixed(application);
    EXPECT_EQ(defaultBrowserName(), "your browser") << application.value_or("(none)");
  }
}

}  // namespace
}  // namespace vesk
