// The web window on the live engine, under a (virtual) display: the page of the
// fake service runs in the engine, with the bridge script and its handlers.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/live_module.hpp"
#include "foundation/constants.hpp"
#include "web/page_bridge.hpp"
#include "web/web_fixture.hpp"

namespace vesk::test {
namespace {

using nlohmann::json;

// Loads the module from the build once; false without a display.
bool liveDisplay() {
  static bool live = [] {
    // A container may not let the engine start its process sandbox; the tests
    // switch it off with the engine's documented variable. The application
    // itself always asks for the sandbox.
    ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    live::testing_only::setModulePath(VESK_LIVE_MODULE);
    return live::available();
  }();
  return live;
}

class WebWindowOnEngine : public WebWindowFixture {
 protected:
  void SetUp() override {
    if (!liveDisplay()) GTEST_SKIP() << "no display: the engine's tests need DISPLAY (see scripts/test)";
  }

  // Runs the engine's events and the main queue until `done`, for the network
  // and the engine's processes, never for a time the window names.
  bool spin(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
      queue().drain();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // The value of a script run in the page.
  json script(const std::string& source) {
    std::optional<json> value;
    bool answered = false;
    window->web->evaluateJavaScript(source, [&](std::optional<json> result, std::optional<std::string> error) {
      answered = true;
      value = error ? json("error: " + *error) : result.value_or(json());
    });
    EXPECT_TRUE(spin([&] { return answered; })) << source;
    return value.value_or(json());
  }

  // Whether a script's value in the page becomes true.
  bool becomes(const std::string& condition) {
    return spin([&] { return script("!!(" + condition + ")") == json(true); });
  }

  // Signs in, shows the window and waits for the page of the service.
  void showApp() {
    signIn();
    makeWindow();
    window->showWindow();
    window->open(std::nullopt);
    ASSERT_TRUE(spin([&] { return window->window()->title() == "Vesk test app"; }));
  }

  std::vector<HTTPCookie> jar() {
    std::optional<std::vector<HTTPCookie>> all;
    cookies().getAllCookies([&](std::vector<HTTPCookie> got) { all = std::move(got); });
    EXPECT_TRUE(spin([&] { return all.has_value(); }));
    return all.value_or(std::vector<HTTPCookie>{});
  }

  std::string other() const { return "http://localhost:" + server.base().substr(server.base().rfind(':') + 1); }

  // Sends the main view to a page of the server holding the hostile frame
  // `kind` of another origin, and waits for the frame's first report.
  void showAttack(const std::string& kind) {
    showApp();
    attack(kind);
  }

  void attack(const std::string& kind) {
    script("location.href = '/attack/" + kind + "'");
    ASSERT_TRUE(spin([&] {
      return window->web->url() && window->web->url()->path == "/attack/" + kind && !window->web->isLoading();
    }));
    ASSERT_TRUE(becomes("document.documentElement.hasAttribute('data-hostile')"));
  }

  json hostile() {
    return json::parse(script("document.documentElement.getAttribute('data-hostile')").get<std::string>());
  }

  // The engine's own widget of the main view.
  GtkWidget* engineView() {
    std::function<GtkWidget*(GtkWidget*)> find = [&](GtkWidget* widget) -> GtkWidget* {
      if (std::string(G_OBJECT_TYPE_NAME(widget)) == "WebKitWebView") return widget;
      if (!GTK_IS_CONTAINER(widget)) return nullptr;
      GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
      GtkWidget* found = nullptr;
      for (GList* item = children; item && !found; item = item->next) found = find(GTK_WIDGET(item->data));
      g_list_free(children);
      return found;
    };
    auto* shown = static_cast<GtkWidget*>(window->window()->nativeWindow());
    return shown ? find(shown) : nullptr;
  }

  // A real click of the person's at that point of the view.
  void click(double x, double y) {
    GtkWidget* web = engineView();
    ASSERT_NE(web, nullptr);
    GdkWindow* target = gtk_widget_get_window(web);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(web)));
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      event->button.window = GDK_WINDOW(g_object_ref(target));
      event->button.x = x;
      event->button.y = y;
      event->button.button = 1;
      event->button.time = GDK_CURRENT_TIME;
      event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
      gdk_event_set_device(event, pointer);
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
  }

  // Whether the main view leaves the server's page within a short while.
  bool leavesTheAttackPage() {
    return spin([&] { return window->window()->title() != "Attack"; }, std::chrono::seconds(2));
  }

  // The screen as a picture, when VESK_SCREEN_PICTURE names a file.
  void picture() {
    const char* file = std::getenv("VESK_SCREEN_PICTURE");
    if (!file || !*file) return;
    spin([] { return false; }, std::chrono::seconds(1));  // lets the page paint
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    ASSERT_NE(shot, nullptr);
    gdk_pixbuf_save(shot, file, "png", nullptr, nullptr);
    g_object_unref(shot);
  }
};

TEST_F(WebWindowOnEngine, TradesTheSessionIntoTheEnginesJarAndKeepsALiveOne) {
  showApp();
  auto session = [&] {
    auto all = jar();
    return std::count_if(all.begin(), all.end(), [&](const HTTPCookie& cookie) {
      return cookie.name == "vesk_session" && cookie.domain == host() && cookie.value.starts_with("session-");
    });
  };
  EXPECT_EQ(session(), 1);
  EXPECT_EQ(server.requestsTo("POST", "/api/auth/device").size(), 1u);
  // The persistent store keeps its jar under the application's support folder.
  EXPECT_TRUE(std::filesystem::exists(paths.appSupport() / "WebKit" / "WebsiteData" / "cookies.sqlite"));
  auto pages = server.requestsTo("GET", "/");
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.back().query, std::optional<std::string>("app=mac"));
  EXPECT_TRUE(pages.back().header("User-Agent").value_or("").ends_with(std::string("VeskMac/") + VERSION));

  // The live cookie is used as it is: the page loads again without a trade.
  bool done = false;
  window->open(std::nullopt, [&] { done = true; });
  ASSERT_TRUE(spin([&] { return done && server.requestsTo("GET", "/").size() > pages.size(); }));
  EXPECT_EQ(server.requestsTo("POST", "/api/auth/device").size(), 1u);

  // A signed-out answer of the root trades again and replaces the old cookie.
  server.once("GET", "/", Answer::text(401, "<title>Signed out</title>", "text/html"));
  window->reloadPage();
  ASSERT_TRUE(spin([&] { return server.requestsTo("POST", "/api/auth/device").size() == 2u; }));
  ASSERT_TRUE(spin([&] { return server.requestsTo("GET", "/").size() >= pages.size() + 3; }));
  EXPECT_EQ(session(), 1);
}

TEST_F(WebWindowOnEngine, BridgeRunsInThePageAndItsMessagesReachTheWindow) {
  showApp();
  EXPECT_EQ(script("VeskMac.version"), json(VERSION));
  EXPECT_TRUE(becomes("document.documentElement.hasAttribute('data-mac-chrome')"));
  EXPECT_TRUE(
      becomes("getComputedStyle(document.documentElement).getPropertyValue('--mac-titlebar-h').trim()"
              " === '52.0px'"));
  picture();

  script("VeskMac.openSettings()");
  ASSERT_TRUE(spin([&] { return settingsOpened == 1; }));

  // A press in the strip: the page asks for the drag of the window, which
  // matches the press the view received.
  input.setPressedMouseButtons(1);
  auto shown = window->window();
  double height = shown->contentView()->bounds().height();
  window->web->lastMouseDown = MouseEvent{{300, height - 10}, 1, 0, shown};
  script(
      "document.getElementById('strip').dispatchEvent(new MouseEvent('mousedown',"
      " {button: 0, clientX: 300, clientY: 10, detail: 1, bubbles: true}))");
  ASSERT_TRUE(spin([&] { return shown->dragCount() == 1; }));

  // The chrome follows the engine's zoom, in CSS pixels.
  window->zoomIn();
  EXPECT_TRUE(
      becomes("getComputedStyle(document.documentElement).getPropertyValue('--mac-titlebar-h').trim()"
              " === '" +
              cssPixels(52 / 1.1) + "'"));

  script("VeskMac.signOut()");
  ASSERT_TRUE(spin([&] { return signedOut.size() == 1; }));
  EXPECT_EQ(signedOut[0], std::nullopt);
}

TEST_F(WebWindowOnEngine, ThePagesDialogsAreAnsweredByTheApplicationsAlerts) {
  showApp();
  struct Case {
    std::string source;
    std::string button;
    json answer;
  };
  const Case cases[] = {
      {"alert('Saved')", "OK", nullptr},
      {"confirm('Leave the call?')", "OK", true},
      {"confirm('Leave the call?')", "Cancel", false},
      {"prompt('Your name?', 'Ada')", "OK", "Ada"},
      {"prompt('Your name?', 'Ada')", "Cancel", nullptr},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.source + " " + row.button);
    alerts.pressButton(row.button);
    EXPECT_EQ(script(row.source), row.answer);
  }
  ASSERT_EQ(alerts.shown().size(), std::size(cases));
  EXPECT_EQ(alerts.shown()[1].messageText, "Leave the call?");
  EXPECT_EQ(alerts.shown()[3].accessoryText, std::optional<std::string>("Ada"));
}

TEST_F(WebWindowOnEngine, AFrameOfAnotherOriginCannotReachTheBridge) {
  showApp();
  ASSERT_TRUE(becomes("document.documentElement.hasAttribute('data-frame-tried')"));
  EXPECT_EQ(json::parse(script("document.documentElement.getAttribute('data-frame-tried')").get<std::string>()),
            json({{"frame", true}, {"own", "refused"}, {"top", "refused"}, {"api", "refused"}}));
  // Whatever it posted had time to arrive: a message of the top page does.
  script("VeskMac.openSettings()");
  ASSERT_TRUE(spin([&] { return settingsOpened == 1; }));
  EXPECT_TRUE(signedOut.empty());
}

TEST_F(WebWindowOnEngine, OwnPagesStayOtherOriginsGoToTheBrowserAndRoutesMoveOnly) {
  showApp();
  script("window.kept = 1; document.getElementById('outside').click()");
  ASSERT_TRUE(spin([&] { return !workspace.opened().empty(); }));
  EXPECT_EQ(workspace.opened(), std::vector<std::string>{other() + "/elsewhere"});
  EXPECT_TRUE(server.requestsTo("GET", "/elsewhere").empty());

  // A script that sends the top page elsewhere is judged like a click.
  script("location.href = " + json(other() + "/elsewhere?by=script").dump());
  ASSERT_TRUE(spin([&] { return workspace.opened().size() == 2; }));
  EXPECT_EQ(window->window()->title(), "Vesk test app");

  window->go("#/settings");
  ASSERT_TRUE(spin([&] { return window->web->url() && window->web->url()->fragment == "/settings"; }));
  EXPECT_EQ(script("window.kept"), json(1));
  EXPECT_TRUE(window->sameServer(*window->web->url()));
}

TEST_F(WebWindowOnEngine, ShowsTheOfflinePageAndRetries) {
  signIn();
  server.once("POST", "/api/auth/device", Answer::error(500, "down for a moment"));
  makeWindow();
  window->showWindow();
  window->open(std::nullopt);
  ASSERT_TRUE(spin([&] { return window->session().retry().has_value(); }));
  EXPECT_TRUE(becomes("document.body && document.body.innerText.indexOf(\"Can't open Vesk right now\") >= 0"));

  queue().advance(std::chrono::seconds(10));
  ASSERT_TRUE(spin([&] { return window->window()->title() == "Vesk test app"; }));
}

TEST_F(WebWindowOnEngine, OpensPopupsOfTheServerAndClosesThemForThePage) {
  showApp();
  script("document.getElementById('popup').click()");
  ASSERT_TRUE(spin([&] { return window->popups().size() == 1 && window->popups()[0]->web->title() == "Popup"; }));
  auto popup = window->popups()[0];
  EXPECT_TRUE(popup->window->isVisible());
  EXPECT_EQ(popup->window->contentRect().size, (appkit::Size{400, 300}));
  EXPECT_EQ(popup->web->url()->path, "/popup");

  popup->web->evaluateJavaScript("window.close()");
  ASSERT_TRUE(spin([&] { return window->popups().empty(); }));
  EXPECT_FALSE(popup->window->isVisible());

  script("window.open(" + json(other() + "/elsewhere").dump() + ")");
  ASSERT_TRUE(spin([&] { return !workspace.opened().empty(); }));
  EXPECT_TRUE(window->popups().empty());
}

TEST_F(WebWindowOnEngine, SavesADownloadUnderTheNamingRule) {
  showApp();
  std::filesystem::path folder = window->downloadsFolder();
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "report.pdf") << "older";
  script("document.getElementById('download').click()");
  ASSERT_TRUE(spin([&] { return !reveal.revealed().empty(); }));
  EXPECT_EQ(reveal.revealed()[0], std::vector<std::filesystem::path>{folder / "report 2.pdf"});
  std::ifstream saved(folder / "report 2.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "%PDF-1.4 report");
  std::ifstream older(folder / "report.pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "older");
  EXPECT_EQ(window->window()->title(), "Vesk test app");
}

TEST_F(WebWindowOnEngine, PasskeyRequestsOfThePageAreAnsweredUnavailable) {
  showApp();
  script(
      "window.answers = []; var post = function (body) {"
      " return window.webkit.messageHandlers.veskPasskey.postMessage(body).then(function (a) {"
      " window.answers.push(a); }); };"
      "post({kind: 'domains'});"
      "post({kind: 'get', options: {rpId: '127.0.0.1', challenge: 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'}});");
  ASSERT_TRUE(becomes("window.answers.length === 2"));
  json answers = script("window.answers");
  EXPECT_EQ(answers[0], json({{"ok", true}, {"domains", json::array()}}));
  EXPECT_EQ(answers[1]["ok"], json(false));
  EXPECT_EQ(answers[1]["error"], json("unavailable"));
}

// A blank popup shares the origin of the frame that opened it, which scripts
// it: its messages reach the popup's view, never the window's bridge.
TEST_F(WebWindowOnEngine, ABlankPopupOfAFrameReachesNoneOfTheBridge) {
  showAttack("popup");
  ASSERT_TRUE(spin([&] { return hostile().contains("tried"); }));
  ASSERT_TRUE(spin([&] { return window->popups().size() == 1; }));
  // Whatever it posted had time to arrive: a message of the top page does.
  script("VeskMac.openSettings()");
  ASSERT_TRUE(spin([&] { return settingsOpened == 1; }));
  spin([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(settingsOpened, 1);
  EXPECT_TRUE(signedOut.empty());
  EXPECT_TRUE(server.requestsTo("DELETE", "/api/devices/*").empty());
}

// The frame sends the top elsewhere after the person's click, then navigates
// itself: the main frame's load is judged when the engine says it is the main
// frame's, whatever came after it.
TEST_F(WebWindowOnEngine, AFrameCannotSendTheWindowToAnotherSite) {
  showAttack("takeover");
  click(200, 150);
  ASSERT_TRUE(spin([&] { return !server.requestsTo("GET", "/hostile/next").empty(); }));
  EXPECT_FALSE(leavesTheAttackPage());
  EXPECT_TRUE(window->sameServer(*window->web->url()));
}

// The main frame holds only the server's pages: a frame's blob, or a data
// document, never fills it; the page's own blob does.
TEST_F(WebWindowOnEngine, TheMainFrameShowsNoBlobOrDataOfAFrame) {
  showApp();
  for (const char* kind : {"blob", "data"}) {
    SCOPED_TRACE(kind);
    attack(kind);
    click(200, 150);
    EXPECT_FALSE(leavesTheAttackPage()) << window->window()->title() << " " << window->web->url()->toString();
    EXPECT_EQ(window->web->url()->path, std::string("/attack/") + kind);
  }
  script("location.href = URL.createObjectURL(new Blob(['<title>Own blob</title>'], {type: 'text/html'}))");
  EXPECT_TRUE(spin([&] { return window->window()->title() == "Own blob"; }));
}

// Links and forms a frame uses without the person load in the frame; nothing
// goes to the browser or the mail and phone handlers.
TEST_F(WebWindowOnEngine, AFramesOwnLinksAndFormsHandNothingToTheSystem) {
  struct Case {
    const char* kind;
    const char* by;
  };
  showApp();
  for (const Case& row : {Case{"links", "by=link"}, Case{"form", "by=form"}}) {
    SCOPED_TRACE(row.kind);
    attack(row.kind);
    ASSERT_TRUE(spin([&] {
      auto loads = server.requestsTo("GET", "/elsewhere");
      return std::any_of(loads.begin(), loads.end(), [&](const RecordedRequest& r) { return r.query == row.by; });
    }));
    EXPECT_FALSE(leavesTheAttackPage());
    EXPECT_TRUE(workspace.opened().empty()) << workspace.opened().front();
  }
}

// Camera and microphone are the server's own page's: a frame of another
// origin never gets them, even when the page delegates them to it.
TEST_F(WebWindowOnEngine, OnlyTheServersOwnPageGetsTheCameraAndMicrophone) {
  signIn();
  makeWindow();
  window->showWindow();
  GtkWidget* web = engineView();
  ASSERT_NE(web, nullptr);
  // The engine's stand-in devices, as there is no camera here, in settings
  // given to the view anew (its own cannot be read back).
  GObject* mock = G_OBJECT(g_object_new(g_type_from_name("WebKitSettings"), "enable-mock-capture-devices", TRUE,
                                        "enable-media-stream", TRUE, nullptr));
  g_object_set(web, "settings", mock, nullptr);
  g_object_unref(mock);
  window->open(std::nullopt);
  ASSERT_TRUE(spin([&] { return window->window()->title() == "Vesk test app"; }));
  attack("camera");
  ASSERT_TRUE(spin([&] { return hostile().contains("camera"); }));
  EXPECT_EQ(hostile()["camera"], json("refused NotAllowedError"));

  script(
      "window.got = ''; navigator.mediaDevices.getUserMedia({audio: true}).then("
      "function () { window.got = 'granted'; }, function (e) { window.got = 'refused ' + e.name; })");
  ASSERT_TRUE(becomes("window.got"));
  EXPECT_EQ(script("window.got"), json("granted"));
}

// A long but valid name fits with the engine's working suffix once shortened,
// keeping its extension.
TEST_F(WebWindowOnEngine, SavesADownloadWhoseNameIsLong) {
  showApp();
  std::filesystem::path folder = window->downloadsFolder();
  script("location.href = '/files/long'");
  ASSERT_TRUE(spin([&] { return !reveal.revealed().empty() || !alerts.shown().empty(); }));
  ASSERT_TRUE(alerts.shown().empty()) << alerts.shown()[0].informativeText;
  std::filesystem::path saved = reveal.revealed()[0].at(0);
  EXPECT_EQ(saved.parent_path(), folder);
  EXPECT_EQ(saved.extension(), ".pdf");
  EXPECT_TRUE(saved.filename().string().starts_with(std::string(200, 'n')));
  std::ifstream file(saved);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "%PDF-1.4 long");
}

}  // namespace
}  // namespace vesk::test

namespace vesk::test {
namespace {

// The engine writes addresses in their normal form (lower case, no default
// port); the window must still know its own server's pages and messages.
TEST_F(WebWindowOnEngine, KnowsItsServerWrittenWithCapitalsOrTheDefaultPort) {
  std::string port = server.base().substr(server.base().rfind(':') + 1);
  std::vector<std::pair<FakeServer*, std::string>> spellings = {{&server, "HTTP://LOCALHOST:" + port},
                                                                {&server, "http://LocalHost:" + port}};
  // The default port needs port 80 of the loopback, when it can be had.
  std::unique_ptr<FakeServer> standard;
  try {
    standard = std::make_unique<FakeServer>(80);
    spellings.emplace_back(standard.get(), "http://127.0.0.1:80");
  } catch (const std::exception&) {
  }
  for (const auto& [serving, spelled] : spellings) {
    SCOPED_TRACE(spelled);
    FakeServer::Device device = serving->addDevice();
    core.keepSignIn(SignedIn{device.token, device.id, "Test Person"}, spelled);
    makeWindow(spelled);
    window->showWindow();
    window->open(std::nullopt);
    ASSERT_TRUE(spin([&] { return window->window()->title() == "Vesk test app"; }, std::chrono::seconds(10)))
        << "sent to the browser: " << (workspace.opened().empty() ? "nothing" : workspace.opened().back());
    EXPECT_EQ(script("VeskMac.version"), json(VERSION));
    int before = settingsOpened;
    script("VeskMac.openSettings()");
    EXPECT_TRUE(spin([&] { return settingsOpened == before + 1; }));
    window->go("#/help");
    EXPECT_TRUE(spin([&] { return window->web->url() && window->web->url()->fragment == "/help"; }));
    EXPECT_EQ(window->window()->title(), "Vesk test app");
    window->close();
    window.reset();
  }
}

}  // namespace
}  // namespace vesk::test
