/*
 * Checks how a download gets its name and its place on disk, and then what else the main window
 * does for its page: camera requests, file panels, dialogs, zoom and history. The first tests call
 * downloadName() and freeDownloadPath() directly. The fixture's tests commit a page, start a
 * download with startDownload() and end it with finish() or fail(). While one is under way,
 * running() maps it to its destination; afterwards the reveal and alerts fakes show how it ended.
 * Failure sheets are looked for after draining the queue.
 */
#include "web/web_downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "testing/open_panel_driver.hpp"
#include "web/download_names.hpp"
#include "web/page_commands.hpp"
#include "web/web_fixture.hpp"
#include "web/web_helpers.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Leaves a file holding the single byte x, which a later test reads back to prove the file wasn't
// overwritten.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Two steps are tested together: downloadName() reduces a suggestion to one harmless file name,
// and freeDownloadPath() adds a number if that name is taken. Counting starts at 2, and the number
// goes before the last extension only, so archive.tar.gz becomes "archive.tar 2.gz".
TEST(DownloadNames, TakeTheLastComponentAndCountUpWhenTaken) {
  test::ScratchHome home;
  const fs::path folder = home.path();
  for (const char* existing : {"report.pdf", "report 2.pdf", "notes", "archive.tar.gz", ".profile"}) {
    touch(folder / existing);
  }
  fs::create_directory(folder / "photos");
  // A link to nothing still occupies its name, though fs::exists() follows links and would report
  // it absent. Treated as free, the name would send the download through the link.
  fs::create_symlink(folder / "nowhere", folder / "dangling.txt");

  // One control character gives one underscore, however many bytes it has: C2 85 is two bytes but
  // a single "_". The string with a zero byte needs its explicit length of 10, or it would end
  // after the "a".
  struct Case {
    std::string suggested, saved;
  };
  // For "../../.bashrc" the last component is ".bashrc", and losing its leading dot makes it
  // "bashrc". For "report.pdf. . " the trailing dots and spaces go, which leaves report.pdf; that
  // and number 2 exist, so 3 is used. When nothing remains, as with "..", the name is "download".
  for (const Case& c : std::vector<Case>{
           {"report.pdf", "report 3.pdf"},
           {"notes", "notes 2"},
           {"archive.tar.gz", "archive.tar 2.gz"},
           {"a/b/c.txt", "c.txt"},
           {"", "download"},
           {"..", "download"},
           {"../../.bashrc", "bashrc"},
           {"dir/", "dir"},
           {"/", "download"},
           {".profile", "profile"},
           {"...", "download"},
           {"report.pdf. . ", "report 3.pdf"},
           {" ..x. ", " ..x"},
           {std::string("a\0b\nc\x7f.txt", 10), "a_b_c_.txt"},
           {"tab\there\x1b[31m", "tab_here_[31m"},
           {"c1\xc2\x85\xc2\x9f.txt", "c1__.txt"},
           {"caf\xc3\xa9 \xc2\xa0.txt", "caf\xc3\xa9 \xc2\xa0.txt"},
           {"photos", "photos 2"},
           {"dangling.txt", "dangling 2.txt"},
           {"fresh.txt", "fresh.txt"},
       }) {
    EXPECT_EQ(freeDownloadPath(folder, downloadName(c.suggested)), folder / c.saved) << c.suggested;
  }
}

// Every name fits with the engine's working suffix; the extension stays.
TEST(DownloadNames, ALongNameIsCutToFitKeepingItsExtension) {
  test::ScratchHome home;
  const fs::path folder = home.path();
  // The limit counts bytes, not characters, so the two-byte letter below can straddle it.
  const std::size_t most = MAX_DOWNLOAD_NAME_BYTES;
  std::string eAcute = "\xc3\xa9";
  struct Case {
    std::string what, suggested, saved;
  };
  // In the split case, most - 5 letters, a two-byte character and ".pdf" come to most + 1 bytes.
  // Cutting one byte would leave half a character, so both go and the result is most - 1 long. An
  // extension too long to keep is cut at the end like a plain name.
  std::vector<Case> cases = {
      {"245 bytes", std::string(241, 'n') + ".pdf", std::string(most - 4, 'n') + ".pdf"},
      {"just fits", std::string(most - 4, 'f') + ".pdf", std::string(most - 4, 'f') + ".pdf"},
      {"no extension", std::string(300, 'x'), std::string(most, 'x')},
      {"a character is never split", std::string(most - 5, 'a') + eAcute + ".pdf", std::string(most - 5, 'a') + ".pdf"},
      {"an extension too long to keep", "a." + std::string(300, 'e'), "a." + std::string(most - 2, 'e')},
  };
  for (const Case& c : cases) {
    fs::path saved = *freeDownloadPath(folder, downloadName(c.suggested));
    EXPECT_EQ(saved, folder / c.saved) << c.what;
    EXPECT_LE(saved.filename().string().size(), most) << c.what;
  }
  // Taken, the numbered name still fits.
  std::string name = downloadName(std::string(241, 'n') + ".pdf");
  touch(folder / name);
  // The " 2" takes two bytes, so the stem shrinks from most - 4 to most - 6 to keep the whole
  // within the limit.
  EXPECT_EQ(freeDownloadPath(folder, name), folder / (std::string(most - 6, 'n') + " 2.pdf"));
}

TEST(DownloadNames, ReservedPathsAreTakenAndTheSearchEnds) {
  // The folder doesn't exist, so nothing on disk can take a name and the reserved set alone
  // decides.
  const fs::path folder = "/nonexistent-downloads";
  std::set<fs::path> reserved = {folder / "a.txt", folder / "a 2.txt"};
  EXPECT_EQ(freeDownloadPath(folder, "a.txt", reserved), folder / "a 3.txt");

  // Together with the two names above, this takes every number up to the maximum, so the search
  // has to give up with nullopt instead of counting on.
  for (int n = 3; n <= MAX_DOWNLOAD_NUMBER; ++n) reserved.insert(folder / ("a " + std::to_string(n) + ".txt"));
  EXPECT_EQ(freeDownloadPath(folder, "a.txt", reserved), std::nullopt);
  // Freeing just the highest number shows that the limit itself may still be used.
  reserved.erase(folder / ("a " + std::to_string(MAX_DOWNLOAD_NUMBER) + ".txt"));
  EXPECT_EQ(freeDownloadPath(folder, "a.txt", reserved),
            folder / ("a " + std::to_string(MAX_DOWNLOAD_NUMBER) + ".txt"));
}

class Downloads : public test::WebWindowFixture {
 protected:
  void SetUp() override {
    makeWindow();
    driver.emplace(window->web);
    driver->clickLink(at("/app"));
    driver->commit();
  }

  // The window picks the destination during receive(), so on return the download either has one
  // or, if no name was free, has been cancelled.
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
  EXPECT_EQ(window->downloads().running().at(download.get()), saved);
  download->finish("%PDF");
  EXPECT_TRUE(fs::exists(saved));
  EXPECT_TRUE(window->downloads().running().empty());
  EXPECT_EQ(reveal.revealed(), (std::vector<std::vector<fs::path>>{{saved}}));

  // The finished file has left running() but is now on disk, and that is enough to make its name
  // taken.
  auto again = startDownload("report.pdf");
  EXPECT_EQ(again->destination(), home.path() / "Downloads" / "report 2.pdf");
}

// Neither download has written its file when the second asks for a name, so the destinations in
// running() have to count as taken. They finish in reverse order to show that each keeps its own
// file.
TEST_F(Downloads, TwoRunningDownloadsOfOneNameGetTwoFiles) {
  auto first = startDownload("report.pdf");
  auto second = startDownload("report.pdf");
  const fs::path folder = home.path() / "Downloads";
  EXPECT_EQ(first->destination(), folder / "report.pdf");
  EXPECT_EQ(second->destination(), folder / "report 2.pdf");
  second->finish("two");
  first->finish("one");
  EXPECT_EQ(reveal.revealed().size(), 2u);
  EXPECT_TRUE(alerts.shown().empty());
}

// The name was free when it was chosen but is taken by the time the bytes are moved there. The
// download must then fail: replacing a file would lose it, and following a link would write
// somewhere else altogether.
TEST_F(Downloads, AFileThatAppearsAtTheDestinationIsNeverOverwritten) {
  const fs::path folder = home.path() / "Downloads";
  const fs::path elsewhere = home.path() / "precious";
  touch(elsewhere);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> meanwhile;
  };
  for (const Case& c : std::vector<Case>{
           {"a file", [](const fs::path& at) { touch(at); }},
           {"a link", [&](const fs::path& at) { fs::create_symlink(elsewhere, at); }},
           {"a dangling link", [&](const fs::path& at) { fs::create_symlink(home.path() / "gone", at); }},
       }) {
    // Alerts pile up over the three rounds, so each round compares with the count it started from.
    std::size_t sheets = alerts.shown().size();
    auto download = startDownload("late.txt");
    ASSERT_EQ(download->destination(), folder / "late.txt") << c.what;
    c.meanwhile(*download->destination());
    download->finish("bytes from the server");
    queue().drain();
    EXPECT_TRUE(reveal.revealed().empty()) << c.what;
    EXPECT_TRUE(window->downloads().running().empty()) << c.what;
    ASSERT_EQ(alerts.shown().size(), sheets + 1) << c.what;
    EXPECT_EQ(alerts.shown().back().messageText, "The download didn't finish");
    EXPECT_TRUE(alerts.shown().back().sheet);
    // Frees the name for the next round. For a link this removes the link itself, not the file it
    // points to.
    fs::remove(folder / "late.txt");
  }
  std::ifstream kept(elsewhere);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "x");
  // Writing through the dangling link would have created its target.
  EXPECT_FALSE(fs::exists(home.path() / "gone"));
}

TEST_F(Downloads, NoFreeNameShowsTheFailureSheet) {
  const fs::path folder = home.path() / "Downloads";
  fs::create_directories(folder);
  touch(folder / "full");
  // With the plain name from the line before, this takes "full" and then "full 2" up to the
  // highest number, so no candidate remains.
  for (int n = 2; n <= MAX_DOWNLOAD_NUMBER; ++n) touch(folder / ("full " + std::to_string(n)));
  auto download = startDownload("full");
  EXPECT_TRUE(download->cancelled());
  EXPECT_TRUE(window->downloads().running().empty());
  queue().drain();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].messageText, "The download didn't finish");
  EXPECT_NE(alerts.shown()[0].informativeText.find("full"), std::string::npos);
}

TEST_F(Downloads, TheSystemsDownloadsFolderComesFirst) {
  // While this object lives it names the system's downloads folder, which must win over the one in
  // the home folder.
  testing_only::ScopedDownloadsDirectory named(home.path() / "Named Downloads");
  auto download = startDownload("a.txt");
  EXPECT_EQ(download->destination(), home.path() / "Named Downloads" / "a.txt");
}

TEST_F(Downloads, AFailedDownloadShowsASheetAndRevealsNothing) {
  auto download = startDownload("big.iso");
  download->fail(NavigationError::url(URLError::networkConnectionLost), std::string("resume"));
  // The entry goes as soon as fail() returns, so its name is no longer held; the sheet is checked
  // after the drain.
  EXPECT_TRUE(window->downloads().running().empty());
  EXPECT_TRUE(reveal.revealed().empty());
  queue().drain();
  ASSERT_EQ(alerts.shown().size(), 1u);
  EXPECT_EQ(alerts.shown()[0].messageText, "The download didn't finish");
  EXPECT_EQ(alerts.shown()[0].informativeText, URLError::localizedDescription(URLError::networkConnectionLost));
  EXPECT_EQ(alerts.shown()[0].style, appkit::AlertStyle::warning);
  EXPECT_TRUE(alerts.shown()[0].sheet);
}

// The engine's sentence holds the whole path; the sheet names the file alone.
TEST_F(Downloads, TheFailureSheetNamesTheFileNotItsPath) {
  auto download = startDownload("report.pdf");
  // Read before fail(), which empties running(). With a single download under way, begin() is the
  // right entry.
  fs::path destination = window->downloads().running().begin()->second;
  download->fail(
      NavigationError{NavigationError::urlErrorDomain, URLError::unknown,
                      "Error opening file \u201c" + destination.string() + ".wkdownload\u201d: File name too long"},
      std::nullopt);
  queue().drain();
  ASSERT_EQ(alerts.shown().size(), 1u);
  // Only the folder part is cut out of the sentence; the engine's working suffix and the rest stay
  // as they were.
  EXPECT_EQ(alerts.shown()[0].informativeText,
            "Error opening file \u201creport.pdf.wkdownload\u201d: File name too long");
}

// A grant needs everything at once: the main view asking, the server's origin, the main frame, and
// a frame origin that is known and also the server's. One miss, even a popup showing the server's
// own page, leads to a prompt, which leaves the choice to the person and isn't a refusal.
TEST_F(Downloads, CameraAndMicrophoneAreGrantedOnlyToTheServersOwnPage) {
  SecurityOrigin own{"http", "127.0.0.1", server.port()};
  SecurityOrigin other{"https", "elsewhere.example", 0};
  auto popup = driver->openWindow(at("/call"));
  ASSERT_TRUE(popup);
  struct Case {
    const char* what;
    WebViewDriver asking;
    SecurityOrigin origin;
    FrameInfo frame;
    PermissionDecision decision;
  };
  for (const Case& c : std::vector<Case>{
           {"the page", *driver, own, FrameInfo{true, own}, PermissionDecision::grant},
           {"the page as the engine tells it", *driver, own, driver->frame(), PermissionDecision::grant},
           {"an iframe of the server", *driver, own, FrameInfo{false, own}, PermissionDecision::prompt},
           {"a frame that can't be told", *driver, own, FrameInfo{true, std::nullopt}, PermissionDecision::prompt},
           {"another site's frame", *driver, own, FrameInfo{true, other}, PermissionDecision::prompt},
           {"another site", *driver, other, FrameInfo{false, other}, PermissionDecision::prompt},
           {"a popup of the server", WebViewDriver(popup), own, FrameInfo{true, own}, PermissionDecision::prompt},
       }) {
    for (MediaCaptureType type : {MediaCaptureType::camera, MediaCaptureType::cameraAndMicrophone}) {
      EXPECT_EQ(*WebViewDriver(c.asking).requestMediaCapture(c.origin, c.frame, type), c.decision) << c.what;
    }
  }
}

TEST_F(Downloads, TheFilePanelIsASheetOnTheAskingWindow) {
  OpenPanelDriver panels;
  panels.choose({"/tmp/a.png", "/tmp/b.png"});
  auto chosen = driver->runOpenPanel(OpenPanelParameters{true, false});
  queue().drain();
  ASSERT_TRUE(*chosen);
  // Two optionals are nested here: the outer one says that the panel has replied, the inner one
  // holds the files. A cancel further down therefore has a full outer and an empty inner value.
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
  // Allowing folders must not stop the person from choosing files.
  EXPECT_TRUE(panels.shown()[1].canChooseFiles);
  EXPECT_TRUE(panels.shown()[0].sheet);

  // A view in no window gets the panel on its own.
  auto loose = WebView::make(appkit::makeRect(0, 0, 10, 10), WebViewConfiguration{});
  loose->setUIDelegate(window);
  panels.choose({"/tmp/c"});
  // With no window to attach to, the panel runs modally and the answer is there when the call
  // returns, so no drain is needed.
  auto modal = WebViewDriver(loose).runOpenPanel(OpenPanelParameters{});
  ASSERT_TRUE(*modal);
  EXPECT_FALSE(panels.shown()[2].sheet);
}

// A modal alert is answered inside the call that shows it, so each press or handler has to be set
// up before the confirm or prompt it is meant for.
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
  // An emptied field confirmed with OK gives an empty string; only Cancel gives no value. A page
  // can tell the two apart.
  EXPECT_EQ(*empty, std::optional<std::string>(""));
  ASSERT_TRUE(*cancelled);
  EXPECT_FALSE(**cancelled);

  const auto& shown = alerts.shown();
  ASSERT_EQ(shown.size(), 6u);
  EXPECT_EQ(shown[0].messageText, "Saved");
  EXPECT_EQ(shown[0].buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(shown[1].buttons, (std::vector<std::string>{"OK", "Cancel"}));
  EXPECT_EQ(shown[3].accessoryText, std::optional<std::string>("draft"));
  // A prompt without a default still has its text field, which is merely empty.
  EXPECT_EQ(shown[4].accessoryText, std::optional<std::string>(""));
  for (const auto& alert : shown) {
    EXPECT_FALSE(alert.sheet);
    EXPECT_TRUE(alert.informativeText.empty());
  }
}

TEST_F(Downloads, ThePromptsFieldIs280By24) {
  std::optional<appkit::Size> size;
  // The size is read inside the handler, while the alert is up; the second button then dismisses
  // it.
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
    // 21 is the length of the searched text, so start falls on the first character of the value,
    // which runs to the next quotation mark.
    auto start = script.find("\"--mac-titlebar-h\", \"") + 21;
    return script.substr(start, script.find('"', start) - start);
  };
  window->zoomIn();
  window->zoomIn();
  // Steps are added one by one as doubles, so 1.0 + 0.1 + 0.1 gives exactly this number and not
  // 1.2. Rounding inside the zoom code would break the comparison.
  EXPECT_EQ(window->web->pageZoom(), 1.2000000000000002);
  // The title bar keeps its height on screen while the page's pixels grow, so the height sent to
  // the page is divided by the zoom: 52 at 1.0 becomes 104 at 0.5. It must be sent again after
  // every change.
  EXPECT_EQ(lastStrip(), cssPixels(metrics.bar / 1.2000000000000002));
  // About 18 steps lead from 1.2 to 3.0; the rest push against the bound and must leave the value
  // there.
  for (int i = 0; i < 23; ++i) window->zoomIn();
  EXPECT_EQ(window->web->pageZoom(), 3.0);
  EXPECT_EQ(lastStrip(), cssPixels(metrics.bar / 3.0));
  window->actualSize();
  EXPECT_EQ(window->web->pageZoom(), 1.0);
  EXPECT_EQ(lastStrip(), "52.0px");
  for (int i = 0; i < 10; ++i) window->zoomOut();
  EXPECT_EQ(window->web->pageZoom(), 0.5);
  EXPECT_EQ(lastStrip(), "104.0px");
  // The bounds belong to the steps alone: a zoom set directly is taken as given, even above 3.0.
  window->setPageZoom(5.0);
  EXPECT_EQ(window->web->pageZoom(), 5.0);
  // A step that would overshoot lands on the bound: 2.95 + 0.1 would be 3.05 and 0.55 - 0.1 would
  // be 0.45.
  EXPECT_EQ(zoomedIn(2.95), 3.0);
  EXPECT_EQ(zoomedOut(0.55), 0.5);
}

TEST_F(Downloads, GoChangesOnlyTheHash) {
  std::size_t loads = window->web->loads().size();
  window->go("#/settings");
  // The slash is escaped so that "</" can't appear in the script, whatever the route contains; the
  // second call tries just that with a closing script tag.
  EXPECT_EQ(window->web->evaluatedScripts().back(), "location.hash = \"#\\/settings\"");
  window->go("#/x\"</script>");
  EXPECT_EQ(window->web->evaluatedScripts().back(), "location.hash = " + jsString("#/x\"</script>"));
  EXPECT_EQ(window->web->evaluatedScripts().back().find("</"), std::string::npos);
  // Setting the hash by script keeps the page and its state; a load would start it afresh.
  EXPECT_EQ(window->web->loads().size(), loads);
  EXPECT_FALSE(driver->provisionalURL());
}

TEST_F(Downloads, ReloadBackAndForwardMoveTheMainView) {
  // The history holds only the page from SetUp(), so going back starts no load.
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
  // The newest page is already showing, so this must do nothing and leave the reload below on
  // /second.
  window->goForward();
  window->reloadPage();
  EXPECT_EQ(window->web->reloadCount(), 1);
  EXPECT_EQ(driver->provisionalURL()->toString(), at("/second"));
}

}  // namespace
}  // namespace vesk
