// The built Vesk on a virtual display, as a new user would meet it: started as a
// throwaway user against the fake server, its sign-in window found and pressed
// with synthetic input, the browser's way back handed to it by a second start,
// and its status menu read over the session bus as a tray reads it.
#include <algorithm>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/live_module.hpp"
#include "base/main_queue.hpp"
#include "core/throwaway_user.hpp"
#include "foundation/constants.hpp"
#include "interface/welcome_window.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/workspace.hpp"
#include "platform/ui/hosting_view.hpp"
#include "render/snapshot.hpp"
#include "support/fake_server.hpp"
#include "testing/manual_main_queue.hpp"

// Last: the X headers define names (None, Bool, Status) that others use.
#include <gdk/gdkx.h>

namespace vesk::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& text, fs::perms perms = fs::perms(0644)) {
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The user's running copies of the built Vesk, by process id.
std::vector<pid_t> copiesOf(const ThrowawayUser& user) {
  std::vector<pid_t> found;
  fs::path binary = fs::canonical(VESK_BINARY);
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    struct stat info {};
    std::error_code failed;
    if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != user.uid()) continue;
    fs::path exe = fs::read_symlink(entry.path() / "exe", failed);
    if (!failed && exe == binary) found.push_back(static_cast<pid_t>(std::stoi(pid)));
  }
  return found;
}

// The shared objects the process maps, one path a line.
std::string mappedBy(pid_t pid) { return slurp("/proc/" + std::to_string(pid) + "/maps"); }

bool maps(const std::string& mapped, const std::string& library) {
  return mapped.find("/" + library) != std::string::npos;
}

// The shell lines that put the user's commands on the display, with a copy of
// its authority of their own.
std::string displayExports(const ThrowawayUser& user, const std::string& display) {
  std::string lines = "export DISPLAY=" + display + "\n";
  const char* authority = std::getenv("XAUTHORITY");
  if (authority && *authority) {
    fs::copy_file(authority, user.home() / ".Xauthority", fs::copy_options::overwrite_existing);
    user.own(user.home() / ".Xauthority");
    lines += "export XAUTHORITY=\"$HOME/.Xauthority\"\n";
  }
  return lines;
}

// A script that starts Vesk on the display, waits until its main loop answers on
// the bus (at most 10 s), runs `meanwhile`, ends it, then uninstalls (at most
// 20 s); it prints "start=idle" or "start=stuck" and "uninstall=" with the status.
std::string startAndUninstall(const ThrowawayUser& user, const std::string& meanwhile) {
  return displayExports(user, std::getenv("DISPLAY")) +
         "\"" VESK_BINARY
         "\" >/dev/null 2>&1 &\n"
         "vesk=$!\n"
         "state=stuck\n"
         "for i in $(seq 100); do\n"
         "  if gdbus call --session --timeout 1 --dest " +
         std::string(BUNDLE_ID) +
         " --object-path /ai/zyv/vesk_mac --method org.gtk.Actions.DescribeAll >/dev/null 2>&1; then\n"
         "    state=idle; break\n"
         "  fi\n"
         "  sleep 0.1\n"
         "done\n"
         "echo start=$state\n" +
         meanwhile +
         "kill $vesk; wait $vesk\n"
         "timeout 20 \"" VESK_BINARY "\" --uninstall --force >/dev/null 2>&1; echo uninstall=$?\n";
}

// One desktop session of a throwaway user: the first Vesk runs in it for the
// whole test, and further commands run beside it in the same session bus, one
// at a time, handed over as files in the user's home.
class DesktopSession {
 public:
  DesktopSession(ThrowawayUser& user, const std::string& display) : user_(user) {
    std::string script = displayExports(user, display) +
                         "\"" VESK_BINARY
                         "\" >\"$HOME/first.out\" 2>\"$HOME/first.err\" &\n"
                         "first=$!\n"
                         "while [ ! -e \"$HOME/stop\" ]; do\n"
                         "  for c in \"$HOME\"/cmd-*; do\n"
                         "    [ -e \"$c\" ] || continue\n"
                         "    n=${c##*-}\n"
                         "    sh \"$c\" >\"$HOME/out-$n\" 2>&1\n"
                         "    echo $? >\"$HOME/rc-$n.part\"; mv \"$HOME/rc-$n.part\" \"$HOME/rc-$n\"; rm -f \"$c\"\n"
                         "  done\n"
                         "  kill -0 $first 2>/dev/null || break\n"
                         "  sleep 0.05\n"
                         "done\n"
                         "kill $first 2>/dev/null; wait $first\n";
    session_ = std::async(std::launch::async, [this, script] { return user_.shell(script); });
  }

  ~DesktopSession() { stop(); }

  ProgramRun stop() {
    if (!session_.valid()) return {};
    writeFile(user_.home() / "stop", "");
    return session_.get();
  }

  // Runs a shell command as the user inside the session; its output and status.
  std::pair<int, std::string> run(const std::string& command, std::chrono::milliseconds limit = 30s) {
    std::string n = std::to_string(++commands_);
    fs::path rc = user_.home() / ("rc-" + n);
    writeFile(user_.home() / ("cmd-" + n), "export DISPLAY=" + std::string(std::getenv("DISPLAY")) + "\n" + command);
    if (!waitFor([&] { return fs::exists(rc); }, limit)) return {-1, "timed out: " + command};
    return {std::stoi(slurp(rc)), slurp(user_.home() / ("out-" + n))};
  }

  std::string firstErrors() const { return slurp(user_.home() / "first.err"); }

 private:
  ThrowawayUser& user_;
  std::future<ProgramRun> session_;
  int commands_ = 0;
};

// A stand-in browser for the user: it writes down every address it is given.
void installRecordingBrowser(const ThrowawayUser& user) {
  fs::path applications = user.home() / ".local/share/applications";
  fs::create_directories(applications);
  fs::create_directories(user.home() / ".config");
  writeFile(user.home() / "browser", "#!/bin/sh\necho \"$1\" >>\"$HOME/opened\"\n", fs::perms(0755));
  writeFile(applications / "recording-browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Recording Browser\nExec=" + (user.home() / "browser").string() +
                " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
  writeFile(user.home() / ".config/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/http=recording-browser.desktop\n"
            "x-scheme-handler/https=recording-browser.desktop\n");
  for (const auto& made : {user.home() / ".local/share/applications", user.home() / ".config/mimeapps.list",
                           user.home() / "browser", applications / "recording-browser.desktop"}) {
    user.own(made);
  }
}

class Application : public ::testing::Test {
 protected:
  void SetUp() override {
    live::testing_only::setModulePath(VESK_LIVE_MODULE);
    if (!live::available()) GTEST_SKIP() << "no display: the live desktop needs DISPLAY (scripts/test starts xvfb)";
    if (!ThrowawayUser::available()) GTEST_SKIP() << "needs root to make a throwaway user";
    for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/gdbus"}) {
      if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";
    }
    user = std::make_unique<ThrowawayUser>();
    installRecordingBrowser(*user);
  }

  void TearDown() override {
    session.reset();
    user.reset();
  }

  std::string xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/xdotool");
    ProgramRun run = runProgram(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  // The visible window of that title and content size, if one is shown.
  std::optional<std::string> windowNamed(const std::string& title, int width, int height) {
    ProgramRun found = runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    std::istringstream ids(found.out);
    for (std::string id; std::getline(ids, id);) {
      ProgramRun geometry = runProgram({"/usr/bin/xdotool", "getwindowgeometry", id});
      if (geometry.out.find(std::to_string(width) + "x" + std::to_string(height)) != std::string::npos) return id;
    }
    return std::nullopt;
  }

  void click(const std::string& window, const ui::Rect& frame) {
    // No --sync: it would wait for a move that never comes when the pointer is
    // there already; the click is queued after the move anyway.
    xdotool({"mousemove", "--window", window, std::to_string(static_cast<int>(frame.midX())),
             std::to_string(static_cast<int>(frame.midY())), "click", "1"});
  }

  // What the first Vesk shows of the sign-in window, read from the screen.
  void screenshot(const std::string& window, const std::string& name) {
    const char* folder = std::getenv("VESK_SCREENSHOTS");
    if (!folder) return;
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::stoul(window));
    if (!foreign) return;
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(foreign, 0, 0, gdk_window_get_width(foreign), gdk_window_get_height(foreign));
    if (shot) {
      fs::create_directories(folder);
      gdk_pixbuf_save(shot, (fs::path(folder) / name).c_str(), "png", nullptr, nullptr);
      g_object_unref(shot);
    }
    g_object_unref(foreign);
  }

  // The window's pixels as the screen shows them; empty when it cannot be read.
  std::string picture(const std::string& window) {
    GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), std::stoul(window));
    if (!foreign) return {};
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(foreign, 0, 0, gdk_window_get_width(foreign), gdk_window_get_height(foreign));
    std::string pixels;
    if (shot) {
      pixels.assign(reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(shot)), gdk_pixbuf_get_byte_length(shot));
      g_object_unref(shot);
    }
    g_object_unref(foreign);
    return pixels;
  }

  // Waits until the window shows something other than `before` and then holds
  // still for a tenth of a second: the application drew its next state.
  bool waitForRedraw(const std::string& window, const std::string& before) {
    std::string last = before;
    auto since = std::chrono::steady_clock::now();
    return waitFor([&] {
      std::string now = picture(window);
      if (now != last) {
        last = now;
        since = std::chrono::steady_clock::now();
        return false;
      }
      return now != before && std::chrono::steady_clock::now() - since >= 100ms;
    });
  }

  FakeServer server;
  std::unique_ptr<ThrowawayUser> user;
  std::unique_ptr<DesktopSession> session;
};

// Where the sign-in window's controls are: the same window laid out here, in the
// state the application brings it up in for someone signed out.
struct SignInFrames {
  ui::Rect serverLine;
  ui::Rect field;
  ui::Rect signIn;
};

SignInFrames signInFrames(const std::string& server, bool editing) {
  live::testing_only::ScopedHeadless headless;
  ScopedManualMainQueue queue;
  appkit::testing_only::ScopedDefaultApplication noBrowser(std::nullopt);
  auto welcome = WelcomeWindow::make();
  // As the running copy shows it: a bare executable is offered no move and may run sessions.
  welcome->show(server, std::nullopt, true, false);
  welcome->idle(std::nullopt);
  welcome->model->editingServer = editing;
  queue.queue().drain();
  auto& host = dynamic_cast<ui::HostingView&>(*welcome->window()->contentView()).host();
  host.update();
  render::Box box = render::layoutWindowContent(*welcome->window(), host.root());
  SignInFrames frames;
  auto line =
      host.find([](const ui::HostNode& n) { return n.component() == "ServerLine"; }).find([](const ui::HostNode& n) {
        return n.as<ui::node::Button>() != nullptr;
      });
  if (line) frames.serverLine = box.find(line.id())->frame();
  auto field = host.find([](const ui::HostNode& n) { return n.as<ui::node::TextField>() != nullptr; });
  if (field) frames.field = box.find(field.id())->elementFrame();
  frames.signIn = box.find(host.button("Sign in").id())->frame();
  welcome->window()->close();
  return frames;
}

TEST_F(Application, SignsInThroughTheBrowsersWayBackIntoTheRunningCopy) {
  session = std::make_unique<DesktopSession>(*user, std::getenv("DISPLAY"));
  std::optional<std::string> window;
  ASSERT_TRUE(waitFor([&] { return (window = windowNamed("Vesk", 440, 600)).has_value(); }))
      << "no sign-in window; Vesk said: " << session->firstErrors();
  screenshot(*window, "app-sign-in.png");

  // Signed out, the sign-in window needs no web view: the engine's module and
  // libraries stay unloaded until the web window makes one.
  std::vector<pid_t> first = copiesOf(*user);
  ASSERT_EQ(first.size(), 1u);
  std::string mapped = mappedBy(first[0]);
  EXPECT_TRUE(maps(mapped, "libvesk-live.so")) << mapped;
  for (const char* engine : {"libvesk-live-web.so", "libwebkit2gtk-", "libjavascriptcoregtk-", "libgstreamer-"}) {
    EXPECT_FALSE(maps(mapped, engine)) << engine << " is mapped before any web view";
  }

  // Control stands in for Command: Control-W is the main menu's Close Window. The
  // key is typed as a keyboard types it (XTest into the focused window).
  xdotool({"windowfocus", "--sync", *window, "key", "ctrl+w"});
  EXPECT_TRUE(waitFor([&] { return !windowNamed("Vesk", 440, 600); })) << "Control-W did not close the window";

  // The only running copy: a second start without arguments ends at once and
  // brings the first one forward with its window; a command-line mode runs on
  // its own beside it.
  auto [second, secondOut] = session->run("\"" VESK_BINARY "\"; echo ended=$?");
  EXPECT_EQ(second, 0) << secondOut;
  EXPECT_NE(secondOut.find("ended=0"), std::string::npos) << secondOut;
  ASSERT_TRUE(waitFor([&] { return (window = windowNamed("Vesk", 440, 600)).has_value(); }))
      << "the second start did not bring the window back; " << secondOut << session->firstErrors()
      << runProgram({"/bin/sh", "-c",
                     "for w in $(xdotool search --name Vesk); do xdotool getwindowname $w; xdotool getwindowgeometry "
                     "$w; xwininfo -id $w 2>/dev/null | grep 'Map State'; done"})
             .out;
  auto [version, versionOut] = session->run("\"" VESK_BINARY "\" --version");
  EXPECT_EQ(version, 0);
  EXPECT_EQ(versionOut, std::string("Vesk for Mac ") + VERSION + "\n");

  // The person points the window at the fake server through the real entry.
  SignInFrames closed = signInFrames(DEFAULT_SERVER, false);
  std::string shown = picture(*window);
  click(*window, closed.serverLine);
  SignInFrames editing = signInFrames(DEFAULT_SERVER, true);
  ASSERT_GT(editing.field.width(), 0);
  // The entry is placed a frame after the window is drawn for it.
  ASSERT_TRUE(waitForRedraw(*window, shown)) << "the server line did not open its field";
  // The window lays out anew for the server once the application took it, so
  // "Sign in" is looked for only then. On a busy machine the entry can still be
  // on its way when the click comes, and the keys go nowhere: as a person would,
  // the test clicks into the field and types again, a few times at most.
  fs::path chosenServer = user->home() / "Library" / "Application Support" / "Vesk" / "server";
  auto taken = [&] { return fs::exists(chosenServer) && slurp(chosenServer) == server.base(); };
  for (int attempt = 0; attempt < 3 && !taken(); ++attempt) {
    click(*window, editing.field);
    xdotool({"key", "--window", *window, "ctrl+a", "BackSpace"});
    xdotool({"type", "--window", *window, server.base()});
    shown = picture(*window);
    xdotool({"key", "--window", *window, "Return"});
    (void)waitFor(taken, 10s);
  }
  ASSERT_TRUE(taken()) << "the server was not taken: " << (fs::exists(chosenServer) ? slurp(chosenServer) : "no file");
  ASSERT_TRUE(waitForRedraw(*window, shown)) << "the window was not drawn for the server";
  screenshot(*window, "app-sign-in-server.png");

  // "Sign in" opens the server's sign-in page in the browser.
  SignInFrames chosen = signInFrames(server.base(), false);
  click(*window, chosen.signIn);
  ASSERT_TRUE(waitFor([&] { return fs::exists(user->home() / "opened"); }))
      << "the browser was not opened; Vesk said: " << session->firstErrors();
  EXPECT_EQ(slurp(user->home() / "opened").rfind(server.base(), 0), 0u) << slurp(user->home() / "opened");
  auto pair = server.lastSignInPair();
  ASSERT_TRUE(pair);

  // The browser's way back starts Vesk again with the address: the running copy
  // gets it and finishes the sign-in.
  std::string back = "vesk://paired?pair=" + *pair + "&grant=" + server.grantFor(*pair);
  shown = picture(*window);
  auto [handed, handedOut] = session->run("\"" VESK_BINARY "\" '" + back + "'; echo ended=$?");
  EXPECT_NE(handedOut.find("ended=0"), std::string::npos) << handedOut;
  fs::path account = user->home() / "Library/Application Support/Vesk/account.json";
  EXPECT_TRUE(waitFor([&] { return fs::exists(account); }))
      << "the sign-in did not finish; Vesk said: " << session->firstErrors();
  EXPECT_NE(slurp(account).find(server.base()), std::string::npos) << slurp(account);
  EXPECT_TRUE(waitForRedraw(*window, shown)) << "the window did not show the sign-in's end";
  screenshot(*window, "app-signed-in.png");

  // Then the web window shows the service's page, in one window of its own.
  auto pageWindows = [&] {
    ProgramRun found = runProgram({"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Vesk test app$"});
    return std::count(found.out.begin(), found.out.end(), '\n');
  };
  EXPECT_TRUE(waitFor([&] { return pageWindows() > 0; }))
      << "the web window did not show the page; Vesk said: " << session->firstErrors();
  mapped = mappedBy(first[0]);
  for (const char* engine : {"libvesk-live-web.so", "libwebkit2gtk-"}) {
    EXPECT_TRUE(maps(mapped, engine)) << engine << " is not mapped with the web window";
  }

  // A tray host reads the status menu over the bus.
  auto [read, layout] = session->run(
      "gdbus call --session --dest " + std::string(BUNDLE_ID) +
      " --object-path /org/ayatana/NotificationItem/vesk/Menu --method com.canonical.dbusmenu.GetLayout -- 0 -1 "
      "\"['label', 'enabled', 'type']\"");
  ASSERT_EQ(read, 0) << layout;
  for (const char* label : {"Open Vesk", "Settings…", "Quit Vesk"}) {
    EXPECT_NE(layout.find(label), std::string::npos) << label << " in " << layout;
  }
  // That answer came from the running copy's loop: what it had queued when the
  // page showed has run, and made no second window.
  EXPECT_EQ(pageWindows(), 1);
  session->stop();
  EXPECT_EQ(session->firstErrors().find("ERROR"), std::string::npos) << session->firstErrors();
}

// Only a missing session bus lets a start run on its own. A start without a
// display hands over to the running copy like any other; a copy that holds the
// name but cannot answer (stopped here) is never joined by a second one: the
// later start says so and ends with 1 once the bus gives up on it.
TEST_F(Application, ALaterStartNeverBecomesASecondCopy) {
  session = std::make_unique<DesktopSession>(*user, std::getenv("DISPLAY"));
  ASSERT_TRUE(waitFor([&] { return windowNamed("Vesk", 440, 600).has_value(); }))
      << "no sign-in window; Vesk said: " << session->firstErrors();
  std::vector<pid_t> first = copiesOf(*user);
  ASSERT_EQ(first.size(), 1u);

  auto [headless, headlessOut] =
      session->run("timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY \"" VESK_BINARY "\"; echo ended=$?");
  EXPECT_NE(headlessOut.find("ended=0"), std::string::npos) << headlessOut;
  // A link whose bytes are not UTF-8 cannot travel on the bus: it is dropped
  // before the hand-over, without a complaint of the bus library.
  auto [garbled, garbledOut] =
      session->run("timeout 20 \"" VESK_BINARY "\" \"$(printf 'vesk://paired?pair=\\377')\"; echo ended=$?");
  EXPECT_NE(garbledOut.find("ended=0"), std::string::npos) << garbledOut;
  EXPECT_EQ(garbledOut.find("CRITICAL"), std::string::npos) << garbledOut;
  EXPECT_EQ(copiesOf(*user), first);

  ASSERT_EQ(::kill(first[0], SIGSTOP), 0);
  auto began = std::chrono::steady_clock::now();
  auto [frozen, frozenOut] =
      session->run("timeout 50 \"" VESK_BINARY "\" 'vesk://paired?pair=p&grant=g'; echo ended=$?", 60s);
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(copiesOf(*user), first) << "a second copy runs beside the stopped one";
  ::kill(first[0], SIGCONT);
  EXPECT_LT(took, 40s);
  EXPECT_EQ(frozenOut.rfind("vesk: ", 0), 0u) << frozenOut;
  EXPECT_NE(frozenOut.find("was not handed over"), std::string::npos) << frozenOut;
  EXPECT_NE(frozenOut.find("ended=1"), std::string::npos) << frozenOut;
  EXPECT_EQ(frozenOut.find("grant=g"), std::string::npos) << "the address carries a secret: " << frozenOut;
}

// A desktop that xdg-open does not know (a bare window manager) leaves it to its
// generic road, which takes the entry's Exec word by word as written: the link
// still reaches the running copy, which shows its window again. The entries the
// start wrote pass the format's validator.
TEST_F(Application, AGenericXdgOpenHandsTheLinkToTheRunningCopy) {
  for (const char* tool : {"/usr/bin/xdg-open", "/usr/bin/desktop-file-validate"}) {
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is missing";
  }
  session = std::make_unique<DesktopSession>(*user, std::getenv("DISPLAY"));
  std::optional<std::string> window;
  ASSERT_TRUE(waitFor([&] { return (window = windowNamed("Vesk", 440, 600)).has_value(); }))
      << "no sign-in window; Vesk said: " << session->firstErrors();
  std::vector<pid_t> first = copiesOf(*user);
  xdotool({"windowfocus", "--sync", *window, "key", "ctrl+w"});
  ASSERT_TRUE(waitFor([&] { return !windowNamed("Vesk", 440, 600); }));

  auto [opened, openedOut] =
      session->run("XDG_CURRENT_DESKTOP= timeout 20 xdg-open 'vesk://paired?pair=p&grant=g'; echo ended=$?");
  EXPECT_NE(openedOut.find("ended=0"), std::string::npos) << openedOut;
  EXPECT_TRUE(waitFor([&] { return windowNamed("Vesk", 440, 600).has_value(); }))
      << "the link did not reach the running copy; " << openedOut << session->firstErrors();
  EXPECT_EQ(copiesOf(*user), first);

  auto [valid, validOut] =
      session->run("desktop-file-validate \"$HOME/.local/share/applications/" + std::string(APP_LABEL) + ".desktop\"");
  EXPECT_EQ(valid, 0) << validOut;
  EXPECT_EQ(validOut, "");
}

// What may stand in the place of mimeapps.list or of the application's log in a
// person's home: each is left as it is, the start still reaches its idle main loop
// (it answers on the bus) within 10 s, and the uninstall ends within 20 s.
TEST_F(Application, FilesUnderTheHomeThatAreNoPlainFilesNeitherStopTheStartNorTheUninstall) {
  fs::path config = user->home() / ".config";
  fs::path logs = user->home() / "Library/Logs";
  fs::create_directories(logs);
  user->own(logs);
  std::string script = startAndUninstall(*user, "");

  struct Shape {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Shape shapes[] = {
      {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"a folder",
       [](const fs::path& p) {
         fs::create_directory(p);
         writeFile(p / "inside", "kept");
       }},
      {"a link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"a sparse file of 1 GiB",
       [](const fs::path& p) {
         writeFile(p, "");
         fs::resize_file(p, std::uintmax_t{1} << 30);
       }},
  };
  for (const fs::path& file : {config / "mimeapps.list", logs / "Vesk.log"}) {
    for (const auto& shape : shapes) {
      std::string what = file.filename().string() + " as " + shape.what;
      std::error_code ignored;
      fs::remove_all(config / "mimeapps.list", ignored);
      fs::remove_all(logs / "Vesk.log", ignored);
      // The log is written only when something goes wrong: a mimeapps.list the
      // start cannot use is one such thing.
      if (file.filename() == "Vesk.log") ::mkfifo((config / "mimeapps.list").c_str(), 0644);
      shape.make(file);
      for (const fs::path& made : {config / "mimeapps.list", logs / "Vesk.log", file / "inside"}) {
        if (fs::exists(fs::symlink_status(made))) {
          ASSERT_EQ(::lchown(made.c_str(), user->uid(), user->uid()), 0);
        }
      }
      fs::file_status before = fs::symlink_status(file);
      auto modified = fs::is_regular_file(before) ? fs::last_write_time(file) : fs::file_time_type{};

      ProgramRun run = user->shell(script);
      EXPECT_NE(run.out.find("start=idle"), std::string::npos) << what << ": " << run.out << run.err;
      EXPECT_NE(run.out.find("uninstall=0"), std::string::npos) << what << ": " << run.out << run.err;
      fs::file_status after = fs::symlink_status(file);
      EXPECT_EQ(after.type(), before.type()) << what;
      EXPECT_EQ(after.permissions(), before.permissions()) << what;
      if (fs::is_symlink(after)) {
        EXPECT_EQ(fs::read_symlink(file), "/dev/zero") << what;
      }
      if (fs::is_directory(after)) {
        EXPECT_EQ(slurp(file / "inside"), "kept") << what;
      }
      if (fs::is_regular_file(after) && file.filename() == "mimeapps.list") {
        EXPECT_EQ(fs::file_size(file), std::uintmax_t{1} << 30) << what;
        EXPECT_EQ(fs::last_write_time(file), modified) << what;
      }
    }
  }
}

// A read-only mimeapps.list is the person's choice of mode: it stays read-only
// with the handler in it, and after the uninstall without.
TEST_F(Application, AReadOnlyAssociationsFileKeepsItsMode) {
  fs::path list = user->home() / ".config/mimeapps.list";
  fs::permissions(list, fs::perms(0444));
  std::string meanwhile =
      "stat -c mode=%a \"$HOME/.config/mimeapps.list\"\n"
      "grep -c 'x-scheme-handler/vesk=ai.zyv.vesk-mac.desktop;' \"$HOME/.config/mimeapps.list\"\n";
  ProgramRun run = user->shell(startAndUninstall(*user, meanwhile));
  // The accessibility bus the session starts for the display may say a line too.
  EXPECT_NE(run.out.find("start=idle\nmode=444\n2\n"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.out.find("uninstall=0\n"), std::string::npos) << run.out << run.err;
  EXPECT_EQ(fs::status(list).permissions(), fs::perms(0444));
  EXPECT_EQ(slurp(list).find("vesk"), std::string::npos) << "the uninstall took the handler out: " << slurp(list);
  EXPECT_NE(slurp(list).find("x-scheme-handler/https=recording-browser.desktop"), std::string::npos) << slurp(list);
}

}  // namespace
}  // namespace vesk::test
