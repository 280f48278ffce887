/*
 * Tests which pages a web window may show, and how it gets, renews and loses the session cookie
 * behind them. The first tests call the plain rule functions with hand-made actions and responses.
 * The later ones drive a real window against the fake server, where a page load first needs a
 * session cookie, and a missing one is traded for with the account's device token. Time belongs to
 * the manual queue, so delayed retries run when a test advances it, while network answers are real
 * and are waited for with runUntil. Outcomes are read from recorded loads, offline pages,
 * sign-outs and request counts.
 */
#include "web/web_session.hpp"

#include <gtest/gtest.h>

#include "base/errors.hpp"
#include "base/task_runner.hpp"
#include "foundation/keychain.hpp"
#include "web/session_rules.hpp"
#include "web/web_fixture.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;
using Policy = NavigationActionPolicy;
using Answer = NavigationResponsePolicy;

// The canonical spelling: lower case, no port and no slash at the end.
constexpr const char* SERVER = "https://vesk.example";

// Builds an action as the engine would hand it over. A mainFrame of nullopt leaves the target
// frame unset, which is how a link to a new window looks, while false means a sub-frame.
NavigationAction actionFor(const std::string& url, std::optional<bool> mainFrame = true, bool download = false,
                           bool byPerson = true) {
  NavigationAction action;
  action.request.url = Url::parse(url);
  if (mainFrame) action.targetFrame = FrameInfo{*mainFrame, std::nullopt};
  action.shouldPerformDownload = download;
  action.isUserInitiated = byPerson;
  return action;
}

// The same main-frame action without a person behind it. The rules open other sites and apps
// outside only for a person, so each such row has a scripted twin that is just cancelled.
NavigationAction byScript(const std::string& url) { return actionFor(url, true, false, false); }

// Builds a response. A status of nullopt stands for an answer that isn't HTTP, such as a blob or
// data URL.
NavigationResponse responseFor(const std::string& url, std::optional<int> status, bool mainFrame = true,
                               bool canShow = true, std::vector<std::pair<std::string, std::string>> headers = {}) {
  NavigationResponse response;
  response.response.url = Url::parse(url);
  response.response.statusCode = status;
  response.response.headers = std::move(headers);
  response.isForMainFrame = mainFrame;
  response.canShowMIMEType = canShow;
  return response;
}

// The same server written as typed, in capitals, and with its default port.
const std::vector<std::string> SERVER_FORMS = {SERVER, "https://Vesk.Example", "https://vesk.example:443"};

// Scheme, host and effective port must all agree. A port left out counts as the scheme's default,
// so https with and without :443 match, while http on :443 differs from https although the port
// number is the same.
TEST(SameServer, ComparesOriginsCanonically) {
  struct Case {
    std::string server, url;
    bool same;
  };
  // The url of each row is parsed and dereferenced without a check, so a new row needs one that
  // Url::parse accepts. The server column may be nonsense: it then has no origin and matches
  // nothing, not even itself.
  for (const Case& c : std::vector<Case>{
           {"https://vesk.example", "https://vesk.example/app?x=1", true},
           {"https://vesk.example", "https://vesk.example:443/", true},
           {"https://vesk.example:443", "https://vesk.example/", true},
           {"https://Vesk.Example", "https://vesk.example/", true},
           {"HTTPS://vesk.example", "https://vesk.example/", true},
           {"https://vesk.example", "HTTPS://VESK.example/", true},
           {"http://127.0.0.1", "http://127.0.0.1:80/", true},
           {"http://[::1]:8787", "http://[::1]:8787/x", true},
           {"http://127.0.0.1:8787", "http://127.0.0.1:8787/x", true},
           {"http://127.0.0.1:8787", "http://127.0.0.1:8788/x", false},
           {"https://vesk.example", "https://vesk.example:8443/", false},
           {"https://vesk.example", "http://vesk.example/", false},
           {"https://vesk.example", "http://vesk.example:443/", false},
           {"https://vesk.example", "https://app.vesk.example/", false},
           {"https://vesk.example", "about:blank", false},
           {"not a url", "https://vesk.example/", false},
           {"vesk.example", "vesk.example", false},  // neither has an origin
       }) {
    EXPECT_EQ(urlOnServer(c.server, *Url::parse(c.url)), c.same) << c.server << " / " << c.url;
  }
}

// The rows fix precedence as well as outcomes. The download flag wins over the site check, so
// f.zip from another site downloads instead of opening outside. Sub-frames may show what the main
// frame may not, such as data URLs and foreign blobs.
TEST(NavigationRules, DecideWhatStaysWhatGoesOutsideAndWhatSignsIn) {
  struct Case {
    const char* what;
    NavigationAction action;
    ActionVerdict verdict;
  };
  // Left without a request URL, which must be cancelled and not dereferenced.
  NavigationAction noURL;
  // Login paths match by whole segment: /login and /login/device trade again, /loginx is an
  // ordinary page. Only the exact value why=signed-out signs out; "Signed-Out" or "expired" leads
  // to another trade. The same path on another site has no such meaning and opens outside.
  std::vector<Case> cases = {
      {"no URL", noURL, {Policy::cancel}},
      {"asks to download", actionFor("https://elsewhere.example/f.zip", true, true), {Policy::download}},
      {"about", actionFor("about:blank"), {Policy::allow}},
      {"a blob of the server", actionFor("blob:https://vesk.example/1234"), {Policy::allow}},
      {"a blob of another site", byScript("blob:https://elsewhere.example/1234"), {Policy::cancel}},
      {"an opaque blob", byScript("blob:null/1234"), {Policy::cancel}},
      {"data", byScript("data:text/html,<p>hi"), {Policy::cancel}},
      {"data, by the person", actionFor("data:text/plain,hi"), {Policy::cancel}},
      {"about in an iframe", actionFor("about:srcdoc", false), {Policy::allow}},
      {"a blob of another site in an iframe", actionFor("blob:https://elsewhere.example/1", false), {Policy::allow}},
      {"data in an iframe", actionFor("data:text/plain,hi", false), {Policy::allow}},
      {"another site in an iframe", actionFor("https://elsewhere.example/", false), {Policy::allow}},
      {"a page of the server", actionFor("https://vesk.example/app#/x"), {Policy::allow}},
      {"another site", actionFor("https://elsewhere.example/"), {Policy::cancel, FollowUp::openOutside}},
      {"another site, new window",
       actionFor("https://elsewhere.example/", std::nullopt),
       {Policy::cancel, FollowUp::openOutside}},
      {"plain http elsewhere", actionFor("http://elsewhere.example/"), {Policy::cancel, FollowUp::openOutside}},
      {"mail", actionFor("mailto:a@b.example"), {Policy::cancel, FollowUp::openOutside}},
      {"telephone", actionFor("tel:+15555550100"), {Policy::cancel, FollowUp::openOutside}},
      {"facetime", actionFor("facetime:a@b.example"), {Policy::cancel, FollowUp::openOutside}},
      {"maps", actionFor("maps:?q=x"), {Policy::cancel, FollowUp::openOutside}},
      {"another site, by the page alone", byScript("https://elsewhere.example/"), {Policy::cancel}},
      {"mail, by the page alone", byScript("mailto:a@b.example"), {Policy::cancel}},
      {"telephone, by the page alone", byScript("tel:+15555550100"), {Policy::cancel}},
      {"ftp", actionFor("ftp://files.example/x"), {Policy::cancel}},
      {"a custom scheme", actionFor("vesk://paired?pair=1"), {Policy::cancel}},
      {"javascript", actionFor("javascript:alert(1)"), {Policy::cancel}},
      {"signed out", actionFor("https://vesk.example/login?why=signed-out"), {Policy::cancel, FollowUp::signOut}},
      {"login", actionFor("https://vesk.example/login"), {Policy::cancel, FollowUp::tradeAgain}},
      {"below login", actionFor("https://vesk.example/login/device?x=1"), {Policy::cancel, FollowUp::tradeAgain}},
      {"other why", actionFor("https://vesk.example/login?why=expired"), {Policy::cancel, FollowUp::tradeAgain}},
      {"why in another case",
       actionFor("https://vesk.example/login?why=Signed-Out"),
       {Policy::cancel, FollowUp::tradeAgain}},
      {"loginx is no login", actionFor("https://vesk.example/loginx"), {Policy::allow}},
      {"login elsewhere", actionFor("https://elsewhere.example/login"), {Policy::cancel, FollowUp::openOutside}},
  };
  // Running the table for all three spellings catches a rule that compares raw strings: it would
  // pass for the first and fail for the other two.
  for (const std::string& server : SERVER_FORMS) {
    for (const Case& c : cases) {
      EXPECT_EQ(decideAction(server, c.action), c.verdict) << server << ": " << c.what;
    }
  }
}

// A 401 leads to a new trade only for the server's root in the main frame; on /api or in a
// sub-frame it is shown as it is. An attachment from another host is downloaded although a page
// from there is cancelled, so the attachment check has to come before the host check.
TEST(NavigationRules, DecideResponsesToShowDownloadOrTradeAgain) {
  struct Case {
    const char* what;
    NavigationResponse response;
    ResponseVerdict verdict;
  };
  // Header names and the disposition type are matched without regard to case, hence the lower-case
  // name with "ATTACHMENT" in one row and the usual spelling in others.
  std::vector<Case> cases = {
      {"a page", responseFor("https://vesk.example/", 200), {Answer::allow}},
      {"an attachment",
       responseFor("https://vesk.example/r", 200, true, true, {{"content-disposition", "ATTACHMENT; filename=r.pdf"}}),
       {Answer::download}},
      {"inline",
       responseFor("https://vesk.example/r", 200, true, true, {{"Content-Disposition", "inline"}}),
       {Answer::allow}},
      {"unshowable", responseFor("https://vesk.example/f.zip", 200, true, false), {Answer::download}},
      {"401 for the root", responseFor("https://vesk.example/", 401), {Answer::cancel, FollowUp::tradeAgain}},
      {"401 elsewhere on the server", responseFor("https://vesk.example/api", 401), {Answer::allow}},
      {"401 in a sub-frame", responseFor("https://vesk.example/", 401, false), {Answer::allow}},
      {"401 from another host in a sub-frame", responseFor("https://elsewhere.example/", 401, false), {Answer::allow}},
      {"another host in the main frame", responseFor("https://elsewhere.example/", 200), {Answer::cancel}},
      {"another host's 401 in the main frame", responseFor("https://elsewhere.example/", 401), {Answer::cancel}},
      {"another host in a sub-frame", responseFor("https://elsewhere.example/", 200, false), {Answer::allow}},
      {"another host's attachment",
       responseFor("https://cdn.example/r", 200, true, true, {{"Content-Disposition", "attachment"}}),
       {Answer::download}},
      {"a blank page", responseFor("about:blank", std::nullopt), {Answer::allow}},
      {"a blob of the server", responseFor("blob:https://vesk.example/1", std::nullopt), {Answer::allow}},
      {"a blob of another site", responseFor("blob:https://elsewhere.example/1", std::nullopt), {Answer::cancel}},
      {"data in the main frame", responseFor("data:text/html,hi", std::nullopt), {Answer::cancel}},
      {"data in a sub-frame", responseFor("data:text/html,hi", std::nullopt, false), {Answer::allow}},
      {"401 on the default port written out",
       responseFor("https://vesk.example:443/", 401),
       {Answer::cancel, FollowUp::tradeAgain}},
      {"401 for the root in capitals",
       responseFor("https://VESK.example/", 401),
       {Answer::cancel, FollowUp::tradeAgain}},
      {"not HTTP", responseFor("https://vesk.example/", std::nullopt), {Answer::allow}},
  };
  for (const std::string& server : SERVER_FORMS) {
    for (const Case& c : cases) {
      EXPECT_EQ(decideResponse(server, c.response), c.verdict) << server << ": " << c.what;
    }
  }
}

TEST(OfflinePage, IsTheFixedPageWithTheMessageAsText) {
  // Single quotes stay as they are, so escaped text fits between tags or in double-quoted
  // attributes, but not in single-quoted ones.
  EXPECT_EQ(htmlEscape("<b>\"a\" & 'b'</b>"), "&lt;b&gt;&quot;a&quot; &amp; 'b'&lt;/b&gt;");
  // Escaping twice changes the text again: "&lt;" becomes "&amp;lt;". A message must therefore be
  // escaped exactly once.
  EXPECT_EQ(htmlEscape("&lt;"), "&amp;lt;");
  // The page escapes its message itself, so callers pass plain text. The whole page is compared,
  // so a change to its style or wording has to be made here too.
  EXPECT_EQ(offlinePage("a <b>bold</b> & more"),
            "<!doctype html><meta charset=\"utf-8\"><meta name=\"color-scheme\" content=\"light dark\">\n"
            "<style>body{font:15px -apple-system,system-ui;display:grid;place-items:center;height:96vh;margin:0;"
            "color:#888}\n"
            "main{max-width:30em;text-align:center}b{display:block;font-size:17px;color:CanvasText;"
            "margin-bottom:.4em}</style>\n"
            "<main><b>Can't open Vesk right now</b>a &lt;b&gt;bold&lt;/b&gt; &amp; more"
            "<br><br>Trying again in a few seconds\u2026</main>");
}

// A route counts only when it starts with "#/". Anything else is dropped without an error and the
// start page is loaded. The app=mac query is there in either case, and comes before the fragment.
TEST(PageAddress, TakesOnlyHashRoutes) {
  EXPECT_EQ(pageAddress(SERVER, "#/settings")->toString(), "https://vesk.example/?app=mac#/settings");
  EXPECT_EQ(pageAddress(SERVER, "settings")->toString(), "https://vesk.example/?app=mac");
  EXPECT_EQ(pageAddress(SERVER, "#settings")->toString(), "https://vesk.example/?app=mac");
  EXPECT_EQ(pageAddress(SERVER, std::nullopt)->toString(), "https://vesk.example/?app=mac");
}

using WebSession = test::WebWindowFixture;

// Without an expiry this is a session cookie, which counts as live. The default value "old" tells
// a planted cookie from one that a trade brought.
HTTPCookie cookie(const std::string& name, const std::string& domain, std::optional<double> expires = std::nullopt,
                  const std::string& value = "old") {
  HTTPCookie made;
  made.name = name;
  made.value = value;
  made.domain = domain;
  made.expiresDate = expires;
  return made;
}

// The wall clock in seconds since 1970, the unit of a cookie's expiresDate; a negative delta gives
// a time already past.
double secondsFromNow(double delta) {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() + delta;
}

// The answer must come from the jar alone, so draining the queue is enough and no network wait is
// needed.
TEST_F(WebSession, ALiveSessionCookieNeedsNoTrade) {
  signIn();
  makeWindow();
  jar().put(cookie("__Host-vesk_session", host(), secondsFromNow(3600)));
  // Empty until the callback runs, which tells "never called" apart from "called with false".
  std::optional<bool> ready;
  window->ensureSession(false, [&](bool ok) { ready = ok; });
  queue().drain();
  EXPECT_EQ(ready, true);
  EXPECT_EQ(server.count("POST", "/api/auth/device"), 0u);
  // Planting a cookie with put isn't counted as a change, so zero means the window itself wrote
  // and deleted nothing.
  EXPECT_EQ(jar().changes(), 0);
}

TEST_F(WebSession, CookiesThatAreNotLiveForTheHostAreTradedForAndLeftAlone) {
  signIn();
  makeWindow();
  // Each of the four cookies fails one condition only: the expiry, the host, the exact domain or
  // the name.
  const HTTPCookie expired = cookie("vesk_session", host(), secondsFromNow(-10));
  const HTTPCookie otherHost = cookie("vesk_session", "127.0.0.2", secondsFromNow(3600));
  const HTTPCookie parent = cookie("__Host-vesk_session", ".0.0.1");
  const HTTPCookie otherName = cookie("session", host());
  for (const auto& c : {expired, otherHost, parent, otherName}) jar().put(c);

  std::optional<bool> ready;
  window->ensureSession(false, [&](bool ok) { ready = ok; });
  ASSERT_TRUE(queue().runUntil([&] { return ready.has_value(); }));
  EXPECT_EQ(ready, true);
  EXPECT_EQ(server.count("POST", "/api/auth/device"), 1u);
  const auto& kept = jar().cookies();
  EXPECT_NE(std::find(kept.begin(), kept.end(), otherHost), kept.end());
  EXPECT_NE(std::find(kept.begin(), kept.end(), parent), kept.end());
  EXPECT_NE(std::find(kept.begin(), kept.end(), otherName), kept.end());
  // Of the four, only the expired one has both a session name and the host's own domain, and it is
  // gone after the trade. The other three must survive, as they belong to someone else.
  EXPECT_EQ(std::find(kept.begin(), kept.end(), expired), kept.end());
  EXPECT_TRUE(signedOut.empty());
}

// The session may be stored under either of two names, with or without the __Host- prefix. Both
// must go before the new cookie is set, or a stale one could be sent beside it.
TEST_F(WebSession, AForcedTradeReplacesBothSessionCookies) {
  Account account = signIn();
  makeWindow();
  jar().put(cookie("__Host-vesk_session", host(), secondsFromNow(3600)));
  jar().put(cookie("vesk_session", host()));
  std::optional<bool> ready;
  // With true the trade happens even though the jar holds a live cookie, as is needed when the
  // server has turned that cookie down.
  window->ensureSession(true, [&](bool ok) { ready = ok; });
  ASSERT_TRUE(queue().runUntil([&] { return ready.has_value(); }));
  EXPECT_EQ(ready, true);
  ASSERT_EQ(jar().cookies().size(), 1u);
  const HTTPCookie& fresh = jar().cookies().front();
  EXPECT_EQ(fresh.name, "vesk_session");
  // The value carries the device id of the kept account, so it can only come from this trade and
  // not from the planted "old" cookies.
  EXPECT_EQ(fresh.value, "session-" + account.deviceID);
  EXPECT_EQ(fresh.domain, host());
  EXPECT_TRUE(fresh.discard);
  EXPECT_FALSE(fresh.expiresDate);
  EXPECT_EQ(jar().changes(), 3);  // two deletions, then the new cookie
}

// A 401 means the device token itself is refused, so trying again can't help. The window reports
// the sign-out with a reason and loads neither the page nor the offline page.
TEST_F(WebSession, A401FromTheTradeSignsOutOnceWithoutTheOfflinePage) {
  signIn();
  makeWindow();
  server.once("POST", "/api/auth/device", test::Answer::error(401, "signed out"));
  openAndSettle();
  ASSERT_EQ(signedOut.size(), 1u);
  EXPECT_EQ(signedOut[0], "This Mac's sign-in was removed. Sign in again.");
  EXPECT_TRUE(window->web->loadedHTML().empty());
  EXPECT_TRUE(window->web->loads().empty());
}

// With nothing to trade there is no error to explain, so the sign-out carries no reason.
TEST_F(WebSession, NoAccountOrNoTokenIsAPlainSignOut) {
  makeWindow();
  openAndSettle();
  ASSERT_EQ(signedOut.size(), 1u);
  EXPECT_EQ(signedOut[0], std::nullopt);

  signedOut.clear();
  signIn();
  // Removes just the token and leaves the account record, which is the second way to have nothing
  // to send. The zero count below shows that no request was tried.
  Keychain::remove(keychainAccount(server.base()), DEVICE_SERVICE);
  openAndSettle();
  ASSERT_EQ(signedOut.size(), 1u);
  EXPECT_EQ(signedOut[0], std::nullopt);
  EXPECT_EQ(server.count("POST", "/api/auth/device"), 0u);
}

TEST_F(WebSession, AnAnswerWithoutACookieSignsOut) {
  signIn();
  makeWindow();
  // The answer is a success with valid JSON, but a cookie with an empty name counts as no session
  // at all.
  server.once("POST", "/api/auth/device",
              test::Answer::json({{"cookie", {{"name", ""}, {"value", "v"}}}, {"expires", 1}}));
  openAndSettle();
  ASSERT_EQ(signedOut.size(), 1u);
  EXPECT_EQ(signedOut[0], "the server's answer had no session");
}

// A 503 says nothing against the sign-in, so the account stays and the window tries again by
// itself. The message on the page joins the server's text and the status.
TEST_F(WebSession, AFailedTradeShowsTheOfflinePageAndTriesAgainInTenSeconds) {
  signIn();
  makeWindow();
  server.once("POST", "/api/auth/device", test::Answer::error(503, "down for a moment"));
  openAndSettle("#/settings");
  ASSERT_EQ(window->web->loadedHTML().size(), 1u);
  EXPECT_NE(window->web->loadedHTML()[0].find("down for a moment (HTTP 503)"), std::string::npos);
  EXPECT_TRUE(window->web->loads().empty());
  EXPECT_TRUE(window->web->dragsItself);

  // 9.9 and then 0.1 seconds bracket the delay: nothing may be sent before ten seconds are full.
  // Only the manual clock moves here, and the wait after it is for the server's real answer.
  queue().advance(9.9s);
  EXPECT_EQ(server.count("POST", "/api/auth/device"), 1u);
  queue().advance(0.1s);
  ASSERT_TRUE(queue().runUntil([&] { return !window->web->loads().empty(); }));
  // The retry opens the start page: the "#/settings" of the failed attempt isn't carried over.
  EXPECT_EQ(window->web->loads()[0].url->toString(), at("/?app=mac"));
  EXPECT_TRUE(signedOut.empty());
}

TEST_F(WebSession, AnUnreachableServerShowsTheSystemsDescription) {
  const std::string closed = "http://127.0.0.1:1";
  // The account must belong to this address. With another server's account the window would sign
  // out before connecting, and the offline page would never be reached.
  core.keepSignIn(SignedIn{"device-token", "device-1", "Test Person"}, closed);
  makeWindow(closed);
  openAndSettle();
  ASSERT_EQ(window->web->loadedHTML().size(), 1u);
  const std::string& html = window->web->loadedHTML()[0];
  EXPECT_NE(html.find("Can't open Vesk right now</b>"), std::string::npos);
  // No answer arrived, so there is no status to show.
  EXPECT_EQ(html.find("(HTTP"), std::string::npos);
  EXPECT_TRUE(signedOut.empty());
}

TEST_F(WebSession, AWindowLeftFromAnotherServerSignsOutWithoutSendingTheToken) {
  signIn();
  makeWindow("http://127.0.0.1:1");  // the account is now the fake server's
  openAndSettle();
  ASSERT_EQ(signedOut.size(), 1u);
  EXPECT_EQ(signedOut[0], std::nullopt);
  // A trade sent to this closed port would have failed and shown the offline page, so an empty
  // list also shows that nothing was tried.
  EXPECT_TRUE(window->web->loadedHTML().empty());
  EXPECT_TRUE(window->web->loads().empty());
}

TEST_F(WebSession, TheAccountsServerWrittenAnotherWayIsTheSameServer) {
  signIn();
  makeWindow("HTTP://127.0.0.1:" + std::to_string(server.port()));
  openAndSettle();
  EXPECT_TRUE(signedOut.empty());
  EXPECT_EQ(server.count("POST", "/api/auth/device"), 1u);
  EXPECT_EQ(window->web->loads().size(), 1u);
}

// The engine reports hosts in lower case and leaves out default ports. Cookie lookup, page
// address, message checks and the injected script must all use that form. No account is kept here,
// so failing to find the cookie would show up as a sign-out.
TEST_F(WebSession, AServerInCapitalsWithItsDefaultPortMeetsTheEnginesForm) {
  makeWindow("https://Vesk.Example:443");
  jar().put(cookie("__Host-vesk_session", "vesk.example", secondsFromNow(3600)));
  openAndSettle("#/help");
  EXPECT_TRUE(signedOut.empty());  // the live cookie counts: no trade, no sign-out
  auto driver = page();
  ASSERT_TRUE(driver.provisionalURL());
  EXPECT_EQ(driver.provisionalURL()->toString(), "https://vesk.example/?app=mac#/help");
  driver.commit();
  EXPECT_FALSE(window->web->dragsItself);

  ScriptMessage passkey{"veskPasskey", nlohmann::json::object(), driver.frame(), window->web};
  EXPECT_TRUE(window->passkeys->allowed(passkey));
  driver.postMessage("veskMac", {{"cmd", "openSettings"}}, driver.frame());
  EXPECT_EQ(settingsOpened, 1);
  const auto& script = window->web->configuration().userContentController->userScripts().at(0).source;
  // The script compares with location.origin, which browsers give without the default port, so
  // ":443" must be gone. The slashes are expected in their escaped form within the string.
  EXPECT_NE(script.find("location.origin !== \"https:\\/\\/vesk.example\" ||"), std::string::npos);
}

// Redirects to the login are limited to three trades a minute. If refused ones were counted too,
// the offline page's retry every ten seconds would keep the limit full and the window could never
// recover.
TEST_F(WebSession, RefusedReTradesDoNotCountSoTheOfflinePagesRetriesGetThrough) {
  signIn();
  const auto start = std::chrono::system_clock::now();
  // The window's clock follows the queue's time, so one advance moves both the retry timer and the
  // minute that the limit looks at.
  makeWindow(std::nullopt,
             [&] { return start + std::chrono::duration_cast<std::chrono::system_clock::duration>(queue().now()); });
  auto driver = page();
  auto trades = [&] { return server.count("POST", "/api/auth/device"); };
  // Ten seconds on, the offline page loads the page again, and the server sends
  // it to its login once more.
  auto retryAndRedirect = [&] {
    // Counted before the clock moves, so that the wait ends on the load this retry causes and not
    // on an earlier one.
    std::size_t before = window->web->loads().size();
    queue().advance(10s);
    ASSERT_TRUE(queue().runUntil([&] { return window->web->loads().size() > before; }));
    driver.clickLink(at("/login"));
    queue().drain();
  };
  // All four redirects fall at the same moment: three start trades and the fourth is refused with
  // the offline page.
  for (int i = 0; i < 4; ++i) driver.clickLink(at("/login"));
  ASSERT_TRUE(queue().runUntil([&] { return window->web->loads().size() == 3; }));
  EXPECT_EQ(trades(), 3u);
  ASSERT_EQ(window->web->loadedHTML().size(), 1u);

  // Each retry loads with the cookie already in the jar, so it costs no trade. The redirect after
  // it is refused and brings one more offline page, which sets up the next retry: after the third
  // there are 1 + 3 = 4 pages.
  for (int retry = 1; retry <= 5; ++retry) {  // 10 to 50 seconds after the three trades
    retryAndRedirect();
    EXPECT_EQ(trades(), 3u) << retry;
    EXPECT_EQ(window->web->loadedHTML().size(), 1u + retry) << retry;
  }
  // Six retries of ten seconds make sixty, and at that age the first three trades no longer count.
  // The redirect is traded for, so the number of offline pages stays at 1 + 5 = 6.
  retryAndRedirect();  // a minute after the three trades
  ASSERT_TRUE(queue().runUntil([&] { return trades() == 4u; }));
  EXPECT_EQ(window->web->loadedHTML().size(), 6u);
}

TEST_F(WebSession, OpenLoadsThePageWithAHashRouteOnly) {
  signIn();
  makeWindow();
  // A live cookie lets both opens go straight to the load, so the test sees addresses without a
  // trade between.
  jar().put(cookie("vesk_session", host()));
  openAndSettle("#/settings");
  openAndSettle("settings");
  const auto& loads = window->web->loads();
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0].url->toString(), at("/?app=mac#/settings"));
  EXPECT_EQ(loads[0].timeoutInterval, 60);
  EXPECT_EQ(loads[0].cachePolicy, RequestCachePolicy::useProtocolCachePolicy);
  EXPECT_EQ(loads[1].url->toString(), at("/?app=mac"));
}

// The main frame stays where it is: the first two links go to the system, the ftp link goes
// nowhere, and the iframe loads inside the page although it is from the same foreign site.
TEST_F(WebSession, LinksOutsideGoToTheSystemAndIframesLoadInPlace) {
  makeWindow();
  auto driver = page();
  driver.clickLink("https://elsewhere.example/doc");
  driver.clickLink("tel:+15555550100");
  driver.clickLink("ftp://files.example/x");
  driver.clickLink("https://elsewhere.example/embed", WebViewDriver::Target::subFrame);
  EXPECT_EQ(workspace.opened(), (std::vector<std::string>{"https://elsewhere.example/doc", "tel:+15555550100"}));
  ASSERT_EQ(driver.subframeLoads().size(), 1u);
  EXPECT_EQ(driver.subframeLoads()[0].toString(), "https://elsewhere.example/embed");
  EXPECT_FALSE(driver.provisionalURL());
  EXPECT_EQ(driver.repeatedDecisions(), 0);
}

// The fixture only records a sign-out and keeps the account, so the second link can still be
// traded for in the same window.
TEST_F(WebSession, ASignedOutLoginSignsOutAndOtherLoginsTradeAgain) {
  signIn();
  makeWindow();
  auto driver = page();
  driver.clickLink(at("/login?why=signed-out"));
  ASSERT_EQ(signedOut.size(), 1u);
  EXPECT_EQ(signedOut[0], std::nullopt);
  EXPECT_TRUE(window->session().trades().empty());

  driver.clickLink(at("/login/again"));
  // Checked before the queue runs: the trade is noted when the redirect is decided, not when its
  // answer arrives, so quick redirects in a row count against the limit at once.
  EXPECT_EQ(window->session().trades().size(), 1u);
  ASSERT_TRUE(queue().runUntil([&] { return !window->web->loads().empty(); }));
  EXPECT_EQ(server.count("POST", "/api/auth/device"), 1u);
  EXPECT_EQ(window->web->loads().back().url->toString(), at("/?app=mac"));
}

// The redirects come at 0, 10, 20 and 30 seconds on a clock moved by hand. The queue's own time
// stands still, so no offline retry mixes in.
TEST_F(WebSession, TheFourthLoginRedirectInAMinuteShowsTheKeepsAskingPage) {
  signIn();
  auto clock = std::chrono::system_clock::now();
  makeWindow(std::nullopt, [&] { return clock; });
  auto driver = page();
  for (int i = 0; i < 4; ++i) {
    driver.clickLink(at("/login"));
    clock += 10s;
  }
  ASSERT_TRUE(queue().runUntil([&] { return window->web->loads().size() == 3; }));
  EXPECT_EQ(server.count("POST", "/api/auth/device"), 3u);
  ASSERT_EQ(window->web->loadedHTML().size(), 1u);
  EXPECT_NE(window->web->loadedHTML()[0].find(
                "Vesk keeps asking this app to sign in. Quit and open it again, or sign out and in."),
            std::string::npos);

  clock += 61s;  // every earlier re-trade is now over a minute old
  driver.clickLink(at("/login"));
  ASSERT_TRUE(queue().runUntil([&] { return window->web->loads().size() == 4; }));
  EXPECT_EQ(server.count("POST", "/api/auth/device"), 4u);
  // Entries older than a minute are dropped when a new one is noted: the three earlier ones are
  // gone and only this trade is left.
  EXPECT_EQ(window->session().trades().size(), 1u);
}

// A 401 for the root means the cookie was refused although it looked live, so the window trades
// and loads again. The one for /api/thing is committed like a page and adds no trade.
TEST_F(WebSession, A401ForTheRootTradesAgainAndOthersShowAsTheyAre) {
  signIn();
  makeWindow();
  jar().put(cookie("vesk_session", host()));
  openAndSettle();
  auto driver = page();
  driver.respond(401);
  EXPECT_EQ(window->session().trades().size(), 1u);
  ASSERT_TRUE(queue().runUntil([&] { return window->web->loads().size() == 2; }));

  driver.respond(200);
  EXPECT_EQ(window->web->url()->toString(), at("/?app=mac"));
  driver.clickLink(at("/api/thing"));
  driver.respond(401);
  EXPECT_EQ(window->web->url()->toString(), at("/api/thing"));
  EXPECT_EQ(window->session().trades().size(), 1u);
}

// One link is a download by its header, though the type could be shown, and the other by its type
// alone. Neither commits, so the view still has no address.
TEST_F(WebSession, AttachmentsAndUnshowableTypesBecomeDownloads) {
  makeWindow();
  auto driver = page();
  driver.clickLink(at("/report"));
  driver.respond(200, "text/html", {{"Content-Disposition", "Attachment; filename=\"r.html\""}});
  driver.clickLink(at("/bundle"));
  driver.respond(200, "application/zip");
  EXPECT_EQ(driver.downloads().size(), 2u);
  EXPECT_FALSE(window->web->url());
  // The window has to be the delegate of each download, or it wouldn't hear of its progress and
  // end.
  for (const auto& download : driver.downloads()) EXPECT_EQ(download->delegate().get(), window.get());
}

TEST_F(WebSession, ProvisionalFailuresShowTheOfflinePageUnlessCancelledOrInterrupted) {
  makeWindow();
  auto driver = page();
  // These two errors mean that a navigation was replaced or handed on, for instance to a download.
  // An offline page here would cover a page that is fine.
  for (const NavigationError& quiet :
       {NavigationError::url(NavigationError::cancelled), NavigationError::policyChange()}) {
    driver.clickLink(at("/"));
    driver.failProvisional(quiet);
  }
  EXPECT_TRUE(window->web->loadedHTML().empty());

  driver.clickLink(at("/"));
  driver.failProvisional(NavigationError::url(URLError::timedOut));
  ASSERT_EQ(window->web->loadedHTML().size(), 1u);
  std::string expected =
      keychainAccount(server.base()) + " can't be reached (" + URLError::localizedDescription(URLError::timedOut) + ")";
  // The page escapes its message, so the expected text has to be escaped the same way before the
  // search.
  EXPECT_NE(window->web->loadedHTML()[0].find(htmlEscape(expected)), std::string::npos);
}

// The second page, shown at 5 seconds, replaces the first one's retry. Nothing loads at 10, one
// load comes at 15, and the 30 seconds after that bring no leftover timer.
TEST_F(WebSession, ANewerOfflinePageLeavesOneRetry) {
  signIn();
  makeWindow();
  jar().put(cookie("vesk_session", host()));
  window->showOffline("first");
  queue().advance(5s);
  window->showOffline("second");
  queue().advance(5s);
  EXPECT_TRUE(window->web->loads().empty());
  queue().advance(5s);
  EXPECT_EQ(window->web->loads().size(), 1u);
  queue().advance(30s);
  EXPECT_EQ(window->web->loads().size(), 1u);
}

// The pending retry may not own the window. If its callback held a strong reference, the weak
// pointer would still be alive here and the trade would go out at ten seconds.
TEST_F(WebSession, ARetryAfterTheWindowIsGoneDoesNothing) {
  signIn();
  makeWindow();
  window->showOffline("gone soon");
  std::weak_ptr<WebWindow> weak = window;
  window->close();
  window.reset();
  EXPECT_TRUE(weak.expired());
  queue().advance(10s);
  EXPECT_EQ(server.count("POST", "/api/auth/device"), 0u);
}

// Closing in the middle of a trade must stop the transfer and drop its callbacks, so neither the
// open callback nor a sign-out may fire for a window that is gone.
TEST_F(WebSession, AWindowThatGoesEndsItsTradeAndHearsNothingOfIt) {
  signIn();
  makeWindow();
  server.on("POST", "/api/auth/device", test::Answer::json({{"cookie", "vesk_session=s"}}).held());
  bool called = false;
  window->open(std::nullopt, [&] { called = true; });
  queue().drain();
  // Makes sure the request has reached the server before the window closes; otherwise the test
  // could pass without a trade under way.
  ASSERT_TRUE(server.waitForHolding(1));
  std::weak_ptr<WebWindow> weak = window;
  window->close();
  window.reset();
  EXPECT_TRUE(weak.expired()) << "the trade under way keeps the window alive";
  // The held answer never comes: only the stop ends the transfer.
  ASSERT_TRUE(queue().runUntil([] { return TaskRunner::shared().pending() == 0; }));
  queue().drain();
  EXPECT_FALSE(called);
  EXPECT_TRUE(signedOut.empty());
  server.release();
}

// The drag flag is off for the server's pages and on for the offline page, which has no page code
// to do the dragging. It is set again on commit, since that is when the shown page really changes.
TEST_F(WebSession, CommitsDecideWhoDragsTheWindowAndResendTheChrome) {
  makeWindow();
  auto driver = page();
  driver.clickLink(at("/app"));
  driver.commit();
  EXPECT_FALSE(window->web->dragsItself);
  EXPECT_EQ(window->web->evaluatedScripts().size(), 1u);

  window->showOffline("offline");
  EXPECT_TRUE(window->web->dragsItself);
  // Cleared by hand so that the commit below has to set it; otherwise the value from showOffline
  // would hide a missing update.
  window->web->dragsItself = false;
  driver.commit();
  EXPECT_TRUE(window->web->dragsItself);
  EXPECT_EQ(window->web->url()->toString(), "about:blank");

  driver.clickLink(at("/app"));
  driver.commit();
  EXPECT_FALSE(window->web->dragsItself);
  driver.clickLink("https://elsewhere.example/", WebViewDriver::Target::mainFrame);
  EXPECT_FALSE(window->web->dragsItself);  // cancelled: nothing committed
}

TEST_F(WebSession, ACrashedContentProcessReloads) {
  makeWindow();
  auto driver = page();
  driver.clickLink(at("/app"));
  driver.commit();
  // The reload starts from the address that was committed, so the person gets the same page back
  // and not the start page.
  driver.terminateContentProcess();
  EXPECT_EQ(window->web->reloadCount(), 1);
  EXPECT_EQ(driver.provisionalURL()->toString(), at("/app"));
}

}  // namespace
}  // namespace vesk
