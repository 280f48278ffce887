/*
 * Runs the repository's check-layers script against small made-up source trees and checks its exit
 * status and its messages. Each case goes through checkLayers, which copies the script into a
 * scratch tree, writes one-line sources under src/, runs the copy with bash and returns the status
 * with the combined output. expectEach also creates the header that a case includes, so that a
 * refusal comes from the layer rule and not from a missing file. No tree is shared between calls,
 * so the cases do not depend on their order.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_home.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;

// The include text is written as it stands after "#include ", so it must bring its own quotes or
// angle brackets.
struct Source {
  std::string path;  // under src/
  std::string include;
};

// A status of 0 means the script accepted the tree; the tests take any other value as a refusal.
struct Outcome {
  int status;
  std::string output;
};

// Runs the repository's layer check over a scratch tree holding only `sources`.
Outcome checkLayers(const std::vector<Source>& sources) {
  test::ScratchHome tree;
  fs::create_directories(tree.path() / "scripts");
  // The command below passes no root directory, so the place of this copy inside the scratch tree
  // is the script's only hint of which sources to read.
  fs::copy_file(fs::path(VESK_SOURCE_DIR) / "scripts" / "check-layers", tree.path() / "scripts" / "check-layers");
  // These folders exist in every tree, even when empty. Others that a case needs, such as render
  // or testing, appear only through its own sources.
  for (const char* layer :
       {"base", "platform", "foundation", "core", "interface", "web", "shell", "selftest", "live"}) {
    fs::create_directories(tree.path() / "src" / layer);
  }
  for (const auto& source : sources) {
    fs::path file = tree.path() / "src" / source.path;
    fs::create_directories(file.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before the script starts. Two sources with the same path would overwrite each other.
    std::ofstream(file) << "#include " << source.include << "\n";
  }
  fs::path log = tree.path() / "log";
  std::string script = (tree.path() / "scripts" / "check-layers").string();
  // The quotes keep a path with spaces in one piece, and the order of the redirections sends both
  // standard output and errors to the log.
  std::string command = "bash '" + script + "' >'" + log.string() + "' 2>&1";
  int raw = std::system(command.c_str());
  std::stringstream output;
  output << std::ifstream(log).rdbuf();
  // std::system returns a wait status, not the exit code, so it has to be unpacked. A shell that
  // did not exit normally gives -1, which the tests count as a refusal.
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, output.str()};
}

// One source that includes one header, which exists; a failing case names the source.
struct IncludeCase {
  const char* name;
  // Its include stays empty in the tables; expectEach fills it in from the target.
  Source source;
  const char* target;
  bool passes;
};

// The target serves twice: quoted as the include line, and bare as the path of the header that is
// created. That header includes only <string>, so it cannot break a rule itself.
void expectEach(const std::vector<IncludeCase>& cases) {
  for (const auto& c : cases) {
    Source source = c.source;
    source.include = std::string("\"") + c.target + "\"";
    Outcome outcome = checkLayers({source, {c.target, "<string>"}});
    EXPECT_EQ(outcome.status == 0, c.passes) << c.name << ":\n" << outcome.output;
    // An accepted tree only has to exit with 0; what it prints is not checked.
    if (c.passes) continue;
    EXPECT_NE(outcome.output.find(c.source.path), std::string::npos) << c.name << ":\n" << outcome.output;
  }
}

TEST(CheckLayers, CLibraryHeadersBelongToTheBaseLayerTheRendererAndTheLiveModule) {
  struct Case {
    const char* name;
    Source source;
    bool passes;
  };
  // The last two rows guard against a rule that is too broad: <glob.h> differs from the refused
  // <glib.h> by one letter and must still pass.
  const std::vector<Case> cases = {
      {"the base layer calls GIO", {"base/trash.cpp", "<gio/gio.h>"}, true},
      {"the renderer calls cairo", {"render/context.cpp", "<cairo/cairo.h>"}, true},
      {"the live module calls GTK", {"live/module.cpp", "<gtk/gtk.h>"}, true},
      {"a platform subfolder calls GLib", {"platform/ui/text.cpp", "<glib.h>"}, false},
      {"the workspace calls GIO", {"platform/appkit/workspace.cpp", "<gio/gio.h>"}, false},
      {"a platform file calls libplist", {"platform/launchservices.cpp", "<plist/plist.h>"}, false},
      {"core calls GIO", {"core/mover.cpp", "<gio/gio.h>"}, false},
      {"core reads key files with GLib", {"core/desktop_entries.cpp", "<glib.h>"}, false},
      {"a core header names a GObject type", {"core/agents.hpp", "<glib-object.h>"}, false},
      {"the interface calls libplist", {"interface/browser.cpp", "<plist/plist.h>"}, false},
      {"the web layer calls libcurl", {"web/fetch.cpp", "<curl/curl.h>"}, false},
      {"foundation calls OpenSSL", {"foundation/digest.cpp", "<openssl/evp.h>"}, false},
      {"the shell calls libsecret", {"shell/keys.cpp", "<libsecret/secret.h>"}, false},
      {"the self-test calls zlib", {"selftest/unpack.cpp", "<zlib.h>"}, false},
      {"the entry point calls GTK", {"main.cpp", "<gtk/gtk.h>"}, false},
      {"core uses the C library's glob", {"core/files.cpp", "<glob.h>"}, true},
      {"core uses the standard library", {"core/files.cpp", "<string>"}, true},
  };
  for (const auto& c : cases) {
    Outcome outcome = checkLayers({c.source});
    EXPECT_EQ(outcome.status == 0, c.passes) << c.name << ":\n" << outcome.output;
    if (c.passes) continue;
    EXPECT_NE(outcome.output.find(c.source.path), std::string::npos) << c.name << ":\n" << outcome.output;
    // Drops the angle brackets, so "<gio/gio.h>" is looked for as "gio/gio.h" and the message may
    // quote the header in its own way.
    std::string header = c.source.include.substr(1, c.source.include.size() - 2);
    EXPECT_NE(outcome.output.find(header), std::string::npos) << c.name << ":\n" << outcome.output;
  }
}

TEST(CheckLayers, AnIncludeFromALayerAboveFails) {
  // The same header is fine for core but refused for base, which shows that the direction of the
  // include decides and not the header.
  EXPECT_EQ(checkLayers({{"core/a.cpp", "\"platform/b.hpp\""}, {"platform/b.hpp", "<string>"}}).status, 0);
  Outcome below = checkLayers({{"base/a.cpp", "\"platform/b.hpp\""}, {"platform/b.hpp", "<string>"}});
  EXPECT_NE(below.status, 0);
  EXPECT_NE(below.output.find("base/a.cpp includes from platform"), std::string::npos) << below.output;
  Outcome upward = checkLayers({{"core/a.cpp", "\"shell/b.hpp\""}, {"shell/b.hpp", "<string>"}});
  EXPECT_NE(upward.status, 0);
  EXPECT_NE(upward.output.find("core/a.cpp includes from shell"), std::string::npos) << upward.output;
}

TEST(CheckLayers, TheDoublesSeeTheBaseAndPlatformLayersAndNoProductLayerSeesThem) {
  const std::vector<IncludeCase> cases = {
      {"a double replaces a platform hook", {"testing/driver.cpp", ""}, "platform/appkit/alert.hpp", true},
      {"a double drives the headless engine", {"testing/driver.cpp", ""}, "platform/headless/engine.hpp", true},
      {"a double reaches into core", {"testing/driver.cpp", ""}, "core/core.hpp", false},
      {"the shell uses a double", {"shell/app.cpp", ""}, "testing/driver.hpp", false},
      {"the self-test uses a double", {"selftest/run.cpp", ""}, "testing/driver.hpp", false},
      {"the platform uses a double", {"platform/appkit/alert.cpp", ""}, "testing/driver.hpp", false},
  };
  expectEach(cases);
}

TEST(CheckLayers, ThePlatformFoldersKeepTheirOrder) {
  // Read as an order, drawing lies below appkit, and appkit below ui and auth. Those two may both
  // use appkit, but neither ui nor auth may include the other. The engine row shows that a folder
  // without a place in the order may include web.
  const std::vector<IncludeCase> cases = {
      {"appkit draws with the colours", {"platform/appkit/window.hpp", ""}, "platform/drawing/color.hpp", true},
      {"ui hosts its views in appkit's", {"platform/ui/hosting_view.hpp", ""}, "platform/appkit/view.hpp", true},
      {"auth opens pages through appkit", {"platform/auth/session.cpp", ""}, "platform/appkit/workspace.hpp", true},
      {"web shows ui's views", {"platform/web/panel.hpp", ""}, "platform/ui/view.hpp", true},
      {"render lays out ui's views", {"platform/render/layout.hpp", ""}, "platform/ui/host.hpp", true},
      {"a folder outside the order", {"platform/engine/page.cpp", ""}, "platform/web/web_view.hpp", true},
      {"the colours know the windows", {"platform/drawing/color.hpp", ""}, "platform/appkit/window.hpp", false},
      {"appkit names ui's colours", {"platform/appkit/window.hpp", ""}, "platform/ui/view.hpp", false},
      {"appkit derives from auth", {"platform/appkit/window.hpp", ""}, "platform/auth/anchor.hpp", false},
      {"ui calls auth", {"platform/ui/view.cpp", ""}, "platform/auth/anchor.hpp", false},
      {"auth shows ui's views", {"platform/auth/sheet.cpp", ""}, "platform/ui/view.hpp", false},
      {"appkit reaches into web", {"platform/appkit/window.cpp", ""}, "platform/web/web_view.hpp", false},
  };
  expectEach(cases);
}

}  // namespace
}  // namespace vesk
