#include "web/web_downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "web/page_commands.hpp"
#include "web/web_fixture.hpp"
#include "web/web_helpers.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) { std::ofstream(path) << "x"; }

TEST(DownloadNames, TakeTheLastComponentAndCountUpWhenTaken) {
  test::ScratchHome home;
  const fs::path folder = home.path();
  for (const char* existing : {"report.pdf", "report 2.pdf", "notes", "archive.tar.gz", ".profile"}) {
    touch(folder / existing);
  }
  fs::create_directory(folder / "photos");
  fs::create_symlink(folder / "nowhere", folder / "dangling.txt");

  struct Case {
    std::string suggested, saved;
  };
  for (const Case& c : std::vector<Case>{
           {"report.pdf", "report 3.pdf"},
           {"notes", "notes 2"},
           {"archive.tar.gz", "archive.tar 2.gz"},
           {"a/b/c.txt", "c.txt"},
           {"", "download"},
           {"..", "download"},
           {"../../.bashrc", ".bashrc"},
           {"dir/", "dir"},
           {"/", "download"},
           {".profile", ".profile 2"},
           {"photos", "photos 2"},
           {"dangling.txt", "dangling 2.txt"},
           {"fresh.txt", "fresh.txt"},
       }) {
    EXPECT_EQ(freeDownloadPath(folder, downloadName(c.suggested)), folder / c.saved) << c.suggested;
  }
}

class Downloads : public test::WebWindowFixture {
 protected:
  void SetUp() override {
    makeWindow();
    driver.emplace(window->web);
    driver->clickLink(at("/app"));
    driver->commit();
  }

  std::shared_ptr<Download> startDownload(const std::string& suggested) {
    driver->clickLink(at("/files/1"), WebViewDriver::Target::mainFrame, true);
    auto download = driver->lastDownload();
    download->receive(URLResponse{}, suggested);
    return download;
  }

  std::optional<WebViewDriver> driver;
};

TEST_F(Downloads, AFinishedDownloadIsSavedInDownloadsAndShown) {
  auto download = startDownload("report.pdf");
  fs::path saved = home.path() / "Downloads" / "report.pdf";
  EXPECT_EQ(download->destination(), saved);
  EXPECT_EQ(window->downloads.at(download.get()), saved);
  download->finish("%PDF");
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_TRUE(window->downloads.empty());
  EXPECT_EQ(reveal.revealed(), (std::vector<std::vector<fs::path>>{{saved}}));

  auto again = startDownload("report.pdf");
  EXPECT_EQ(again->destination(), home.path() / "Downloads" / "report 2.pdf");
}

TEST_F(Downloads, TheSystemsDownloadsFolderComesFirst) {
  testing_only::ScopedDownloadsDirectory named(home.path() / "Named Downloads");
  auto download = startDownload("a.txt");
  EXPECT_EQ(download->destination(), home.path() / "Named Downloads" / "a.txt");
}

TEST_F(Downloads, AFailedDownloadShowsASheetAndRevealsNothing) {
  auto download = startDownload("big.iso");
  download->fail(NavigationError::url(URLError::networkConnectionLost), std::string("resume"));
  EXPECT_TRUE(window->downloads.empty());
  EXPECT_TRUE(reveal.revealed().empty());
  queue().drain();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].messageText, "The download didn't finish");
  EXPECT_EQ(alerts.shown()[0].informativeText, URLError::localizedDescription(URLError::networkConnectionLost));
  EXPECT_EQ(alerts.shown()[0].style, appkit::AlertStyle::warning);
  EXPECT_TRUE(alerts.shown()[0].sheet);
}

TEST_F(Downloads, CameraAndMicrophoneAreTheServersWithoutAsking) {
  SecurityOrigin own{"http", "127.0.0.1", server.port()};
  SecurityOrigin other{"https", "elsewhere.example", 0};
  EXPECT_EQ(*driver->requestMediaCapture(own, FrameInfo{false, own}, MediaCaptureType::camera),
            PermissionDecision::grant);
  EXPECT_EQ(*driver->requestMediaCapture(own, FrameInfo{true, own}, MediaCaptureType::cameraAndMicrophone),
            PermissionDecision::grant);
  EXPECT_EQ(*driver->requestMediaCapture(other, FrameInfo{false, other}, MediaCaptureType::microphone),
            PermissionDecision::prompt);
}

TEST_F(Downloads, TheFilePanelIsASheetOnTheAskingWindow) {
  OpenPanelDriver panels;
  panels.choose({"/tmp/a.png", "/tmp/b.png"});
  auto chosen = driver->runOpenPanel(OpenPanelParameters{true, false});
  queue().drain();
  ASSERT_TRUE(*chosen);
  EXPECT_EQ(**chosen, (std::optional<std::vector<fs::path>>{{"/tmp/a.png", "/tmp/b.png"}}));

  panels.cancel();
  auto cancelled = driver->runOpenPanel(OpenPanelParameters{false, true});
  queue().drain();
  ASSERT_TRUE(*cancelled);
  EXPECT_FALSE(**cancelled);

  ASSERT_EQ(panels.shown().size(), 2u);
  EXPECT_TRUE(panels.shown()[0].allowsMultipleSelection);
  EXPECT_FALSE(panels.shown()[0].canChooseDirectories);
  EXPECT_TRUE(panels.shown()[1].canChooseDirectories);
  EXPECT_TRUE(panels.shown()[1].canChooseFiles);
  EXPECT_TRUE(panels.shown()[0].sheet);

  // A view in no window gets the panel on its own.
  auto loose = WebView::make(appkit::makeRect(0, 0, 10, 10), WebViewConfiguration{});
  loose->setUIDelegate(window);
  panels.choose({"/tmp/c"});
  auto modal = WebViewDriver(loose).runOpenPanel(OpenPanelParameters{});
  ASSERT_TRUE(*modal);
  EXPECT_FALSE(panels.shown()[2].sheet);
}

TEST_F(Downloads, ThePagesDialogsAreModalAlerts) {
  driver->alert("Saved");
  alerts.pressButton("OK");
  auto yes = driver->confirm("Delete it?");
  alerts.pressButton("Cancel");
  auto no = driver->confirm("Delete it?");
  alerts.answerWith([](appkit::Alert& alert) {
    alert.setAccessoryText("typed");
    return appkit::ModalResponse::firstButton;
  });
  auto typed = driver->prompt("Name?", "draft");
  alerts.answerWith([](appkit::Alert& alert) {
    alert.setAccessoryText("");
    return appkit::ModalResponse::firstButton;
  });
  auto empty = driver->prompt("Name?", std::nullopt);
  alerts.pressButton("Cancel");
  auto cancelled = driver->prompt("Name?", "draft");

  EXPECT_EQ(*yes, true);
  EXPECT_EQ(*no, false);
  EXPECT_EQ(*typed, std::optional<std::string>("typed"));
  EXPECT_EQ(*empty, std::optional<std::string>(""));
  ASSERT_TRUE(*cancelled);
  EXPECT_FALSE(**cancelled);

  const auto& shown = alerts.shown();
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[0].messageText, "Saved");
  EXPECT_EQ(shown[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(shown[1].buttons, (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(shown[3].accessoryText, std::optional<std::string>("draft"));
  EXPECT_EQ(shown[4].accessoryText, std::optional<std::string>(""));
  for (const auto& alert : shown) {
    EXPECT_FALSE(alert.sheet);
    EXPECT_TRUE(alert.informativeText.empty());
  }
}

TEST_F(Downloads, ThePromptsFieldIs280By24) {
  std::optional<appkit::Size> size;
  alerts.answerWith([&](appkit::Alert& alert) {
    size = alert.accessorySize();
    return appkit::ModalResponse::secondButton;
  });
  driver->prompt("Name?", "x");
  EXPECT_EQ(size, (appkit::Size{280, 24}));
}

TEST_F(Downloads, ZoomStepsStopAtTheirBoundsAndResendTheChrome) {
  ChromeMetrics metrics = WebWindow::chromeMetrics(*window->window());
  auto lastStrip = [&] {
    const std::string& script = window->web->evaluatedScripts().back();
    auto start = script.find("\"--mac-titlebar-h\", \"") + 21;
    return script.substr(start, script.find('"', start) - start);
  };
  window->zoomIn();
  window->zoomIn();
  EXPECT_EQ(window->web->pageZoom(), 1.2000000000000002);
  EXPECT_EQ(lastStrip(), cssPixels(metrics.bar / 1.2000000000000002));
  for (int i = 0; i < 23; ++i) window->zoomIn();
  EXPECT_EQ(window->web->pageZoom(), 3.0);
  EXPECT_EQ(lastStrip(), cssPixels(metrics.bar / 3.0));
  window->actualSize();
  EXPECT_EQ(window->web->pageZoom(), 1.0);
  EXPECT_EQ(lastStrip(), "52.0px");
  for (int i = 0; i < 10; ++i) window->zoomOut();
  EXPECT_EQ(window->web->pageZoom(), 0.5);
  EXPECT_EQ(lastStrip(), "104.0px");
  window->setPageZoom(5.0);
  EXPECT_EQ(window->web->pageZoom(), 5.0);
  EXPECT_EQ(zoomedIn(2.95), 3.0);
  EXPECT_EQ(zoomedOut(0.55), 0.5);
}

TEST_F(Downloads, GoChangesOnlyTheHash) {
  std::size_t loads = window->web->loads().size();
  window->go("#/settings");
  EXPECT_EQ(window->web->evaluatedScripts().back(), "location.hash = \"#\\/settings\"");
  window->go("#/x\"</script>");
  EXPECT_EQ(window->web->evaluatedScripts().back(), "location.hash = " + jsString("#/x\"</script>"));
  EXPECT_EQ(window->web->evaluatedScripts().back().find("</"), std::string::npos);
  EXPECT_EQ(window->web->loads().size(), loads);
  EXPECT_FALSE(driver->provisionalURL());
}

TEST_F(Downloads, ReloadBackAndForwardMoveTheMainView) {
  window->goBack();
  EXPECT_FALSE(driver->provisionalURL());
  driver->clickLink(at("/second"));
  driver->commit();
  window->goBack();
  EXPECT_EQ(driver->provisionalURL()->toString(), at("/app"));
  driver->commit();
  window->goForward();
  EXPECT_EQ(driver->provisionalURL()->toString(), at("/second"));
  driver->commit();
  window->goForward();
  window->reloadPage();
  EXPECT_EQ(window->web->reloadCount(), 1);
  EXPECT_EQ(driver->provisionalURL()->toString(), at("/second"));
}

}  // namespace
}  // namespace vesk
