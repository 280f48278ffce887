/*
 * Checks the Installer's desktop entry functions against real files under a scratch home. The
 * tests install an application entry or switch open at login, then compare what lands on disk byte
 * for byte, including mimeapps.list, where the application entry is named as handler of vesk
 * links. Several first put a list or program of their own in place, to see what an install
 * followed by a removal leaves of it. gtest builds a new fixture for each test, but the rounds of
 * a loop inside one test share a home, so they overwrite or clear what the last round left.
 */
#include "core/desktop_entries.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/atomic_file.hpp"
#include "base/errors.hpp"
#include "base/process.hpp"
#include "base/programs.hpp"
#include "base/utf8.hpp"
#include "core/launch_agents.hpp"
#include "core/uninstall.hpp"
#include "support/scratch_home.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;

// The home need not hold .config or .local yet, so the parent folders are made before the file.
void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  writeFileAtomically(path, bytes);
}

class DesktopEntries : public ::testing::Test {
 protected:
  DesktopEntries() : paths(home.path()) {}

  // Must stay declared before paths: members are initialised in the order of their declaration,
  // and paths is built from home.path().
  test::ScratchHome home;
  Paths paths;
};

// The other tests ask these three functions where a file lies, so the literal places are pinned
// here.
TEST_F(DesktopEntries, TheyLiveInTheDesktopsFoldersOfTheHome) {
  EXPECT_EQ(Installer::autostartEntry(paths), home.path() / ".config/autostart/ai.zyv.vesk-mac.desktop");
  EXPECT_EQ(Installer::applicationEntry(paths), home.path() / ".local/share/applications/ai.zyv.vesk-mac.desktop");
  EXPECT_EQ(Installer::mimeApps(paths), home.path() / ".config/mimeapps.list");
}

TEST_F(DesktopEntries, OpenAtLoginWritesAndRemovesTheAutostartEntryBesideTheLoginAgent) {
  Installer::setOpenAtLogin(true, paths, "/opt/Vesk/Vesk");
  EXPECT_TRUE(fs::exists(paths.appPlist()));
  // readFile gives an optional, so a missing file compares unequal to the text instead of
  // throwing. The comparison covers the whole file: an extra key fails it too.
  EXPECT_EQ(readFile(Installer::autostartEntry(paths)),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vesk\n"
            "Exec=/opt/Vesk/Vesk --background\n"
            "Terminal=false\n");

  Installer::setOpenAtLogin(false, paths, "/opt/Vesk/Vesk");
  EXPECT_FALSE(fs::exists(paths.appPlist()));
  EXPECT_FALSE(fs::exists(Installer::autostartEntry(paths)));
  // Switching off twice has to be harmless, since at the second call neither the agent nor the
  // entry exists.
  EXPECT_NO_THROW(Installer::setOpenAtLogin(false, paths, "/opt/Vesk/Vesk")) << "nothing left to remove";
}

// The program stays one argument and "%" stays a "%" whatever the path holds: the
// entry's quoting where a reserved character needs it, none where it does not (the
// generic launchers take the first word as written), then the key file's escapes
// on top. Every entry written passes the format's own validator.
TEST_F(DesktopEntries, TheExecLineQuotesTheProgramPathOnlyWhenItMustBe) {
  struct Case {
    std::string program;
    std::string exec;  // as the entry's file holds it
  };
  // The expected lines are raw strings, so their backslashes are those in the file. Two layers add
  // up: quoting turns $ into \$, and the key file's escape doubles that backslash, giving \\$. A
  // single backslash in the path becomes two by quoting and four in the file. A tab needs quotes
  // but no quoting backslash, so only the key file's \t shows. A percent sign is doubled yet does
  // not call for quotes by itself: 100%u becomes 100%%u.
  const Case cases[] = {
      {"/opt/Vesk/Vesk", R"(Exec=/opt/Vesk/Vesk %u)"},
      {"/home/p/Vesk-2.0_build+1/Vesk", R"(Exec=/home/p/Vesk-2.0_build+1/Vesk %u)"},
      {"/home/José/Vesk", R"(Exec=/home/José/Vesk %u)"},
      {"/home/p/100%u/Vesk", R"(Exec=/home/p/100%%u/Vesk %u)"},
      {"/home/p/My Apps/Vesk", R"(Exec="/home/p/My Apps/Vesk" %u)"},
      {"/home/p/tab\there/Vesk", R"(Exec="/home/p/tab\there/Vesk" %u)"},
      {"/home/p/line\nbreak/Vesk", R"(Exec="/home/p/line\nbreak/Vesk" %u)"},
      {"/home/p/50% off/Vesk", R"(Exec="/home/p/50%% off/Vesk" %u)"},
      {"/home/p/$HOME/Vesk", R"(Exec="/home/p/\\$HOME/Vesk" %u)"},
      {"/home/p/say \"hi\"/Vesk", R"(Exec="/home/p/say \\"hi\\"/Vesk" %u)"},
      {"/home/p/`id`/Vesk", R"(Exec="/home/p/\\`id\\`/Vesk" %u)"},
      {"/home/p/back\\slash/Vesk", R"(Exec="/home/p/back\\\\slash/Vesk" %u)"},
      {"/home/p/it's; rm -rf ~ &/Vesk", R"(Exec="/home/p/it's; rm -rf ~ &/Vesk" %u)"},
      {"/home/p/~/Vesk", R"(Exec="/home/p/~/Vesk" %u)"},
      {"/home/p/#1/Vesk", R"(Exec="/home/p/#1/Vesk" %u)"},
      {"/home/p/(a)*?<b>|/Vesk", R"(Exec="/home/p/(a)*?<b>|/Vesk" %u)"},
  };
  // The validator is asked only where it is installed; the comparison of the Exec line runs
  // everywhere.
  bool validate = ::access("/usr/bin/desktop-file-validate", X_OK) == 0;
  for (const auto& c : cases) {
    Installer::installApplicationEntry(paths, c.program);
    std::string entry = readFile(Installer::applicationEntry(paths)).value_or("");
    // The newlines on both sides demand a whole line, so text before or after the expected Exec
    // value is a failure. A find without them would accept a longer line.
    EXPECT_NE(entry.find("\n" + c.exec + "\n"), std::string::npos) << entry;
    if (!validate) continue;
    auto checked = runProcess("/usr/bin/desktop-file-validate", {Installer::applicationEntry(paths).string()});
    EXPECT_EQ(checked.status, 0) << c.program << ": " << checked.output;
    // The validator can print a hint or a warning and still exit with 0, so the output has to be
    // empty as well.
    EXPECT_EQ(checked.output, "") << c.program;
  }
  // A relative program is resolved against the current directory, and an empty argument list adds
  // nothing after the program, not even a space.
  EXPECT_EQ(Installer::desktopExec("relative/Vesk", {}), (fs::current_path() / "relative/Vesk").string());
}

// What the format cannot carry is not written at all, the associations untouched.
TEST_F(DesktopEntries, APathNoEntryCanCarryWritesNoEntry) {
  const std::string theirs = "[Default Applications]\ntext/html=browser.desktop\n";
  write(Installer::mimeApps(paths), theirs);
  // The bell is a control character, the next two hold bytes that are not UTF-8, and the last has
  // an equals sign, which the desktop entry format forbids in a program's name. A hex escape
  // swallows every hex digit after it, so the character following each one must not be such a
  // digit.
  const char* programs[] = {"/opt/bell\x07/Vesk", "/opt/Latin-1 caf\xe9/Vesk", "/opt/\xff\xfe/Vesk", "/opt/a=b/Vesk"};
  for (const char* program : programs) {
    EXPECT_THROW(Installer::installApplicationEntry(paths, program), Error) << program;
    EXPECT_FALSE(fs::exists(Installer::applicationEntry(paths))) << program;
    // The list already exists here, so an install that touched it before refusing the path would
    // show up as changed bytes.
    EXPECT_EQ(readFile(Installer::mimeApps(paths)), theirs) << program;
    EXPECT_THROW(Installer::writeAutostartEntry(paths, program), Error) << program;
    EXPECT_FALSE(fs::exists(Installer::autostartEntry(paths))) << program;
  }
  try {
    Installer::desktopExec("/opt/caf\xe9/Vesk", {});
  } catch (const Error& error) {
    // The path holds the lone byte e9, so a message that copied it unchanged would not be valid
    // UTF-8.
    EXPECT_TRUE(isValidUTF8(error.description())) << "the reason goes to the log as text";
  }
}

// The desktop's own launcher reads the entry back into the same program and hands
// it the link as one argument.
TEST_F(DesktopEntries, TheDesktopsLauncherStartsTheProgramWithTheLink) {
  if (::access("/usr/bin/gio", X_OK) != 0) GTEST_SKIP() << "gio is not installed: the desktop's launcher was not asked";
  fs::path folder = home.path() / "My Apps; it's \"$HOME\" `x` \\ here\tand there";
  fs::path program = folder / "Vesk";
  // Kept outside the awkward folder because the script below puts this path in single quotes,
  // which the folder's apostrophe would end early.
  fs::path report = home.path() / "arguments";
  // The script writes its own path and then each argument on a line of its own. It fills a .new
  // file and renames it, so the loop that waits for the report cannot read a half-written one.
  write(program, "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + report.string() +
                     ".new'\nmv '" + report.string() + ".new' '" + report.string() + "'\n");
  fs::permissions(program, fs::perms(0755));
  Installer::installApplicationEntry(paths, program.string());

  // The space, the ampersand and the semicolon would break the link into pieces if it passed
  // through a shell or a word split.
  const std::string link = "vesk://paired?pair=p 1&grant=g;2";
  auto launched = runProcess("/usr/bin/gio", {"launch", Installer::applicationEntry(paths).string(), link});
  ASSERT_EQ(launched.status, 0) << launched.output;
  std::optional<std::string> arguments;
  // The launcher may return before the program has run, so the report is awaited for up to 500
  // rounds of 10 ms, about five seconds. Without a report the optional stays empty and the
  // comparison fails.
  for (int i = 0; i < 500 && !(arguments = readFile(report)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(arguments, program.string() + "\n" + link + "\n");
}

TEST_F(DesktopEntries, TheApplicationEntryHandlesVeskLinks) {
  Installer::installApplicationEntry(paths, "/opt/Vesk/Vesk");
  EXPECT_EQ(readFile(Installer::applicationEntry(paths)),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Vesk\n"
            "Exec=/opt/Vesk/Vesk %u\n"
            "Terminal=false\n"
            "Categories=Network;\n"
            "MimeType=x-scheme-handler/vesk;\n");
  // The handler is entered in two groups, as the default and as an added association; removal has
  // to clear both.
  EXPECT_EQ(readFile(Installer::mimeApps(paths)),
            "[Default Applications]\n"
            "x-scheme-handler/vesk=ai.zyv.vesk-mac.desktop;\n"
            "\n"
            "[Added Associations]\n"
            "x-scheme-handler/vesk=ai.zyv.vesk-mac.desktop;\n");

  Installer::installApplicationEntry(paths, "/opt/Vesk/Vesk");  // every start writes it again
  // Only the first group's line is followed by a blank line, so this looks at the default. A
  // handler listed twice would read vesk=ai.zyv.vesk-mac.desktop;ai.zyv.vesk-mac.desktop; and the
  // searched text would not occur.
  EXPECT_NE(readFile(Installer::mimeApps(paths)).value_or("").find("vesk=ai.zyv.vesk-mac.desktop;\n\n"),
            std::string::npos)
      << "the handler is named once";

  Installer::removeApplicationEntry(paths);
  EXPECT_FALSE(fs::exists(Installer::applicationEntry(paths)));
  // An empty text is not the same as no file: both groups are gone once they hold nothing, but
  // mimeapps.list itself remains.
  EXPECT_EQ(readFile(Installer::mimeApps(paths)), "");
}

TEST_F(DesktopEntries, ThePersonsOwnAssociationsStay) {
  // Another program already holds vesk links in both groups, and the groups and keys around it
  // must come through unchanged.
  const std::string theirs =
      "# my defaults\n"
      "[Default Applications]\n"
      "text/html=browser.desktop\n"
      "x-scheme-handler/vesk=other.desktop\n"
      "\n"
      "[Added Associations]\n"
      "x-scheme-handler/vesk=other.desktop;\n"
      "image/png=viewer.desktop;\n"
      "\n"
      "[Removed Associations]\n"
      "text/plain=editor.desktop;\n";
  write(Installer::mimeApps(paths), theirs);

  // The key file reader sets the opening comment apart with a blank line.
  Installer::installApplicationEntry(paths, "/opt/Vesk/Vesk");
  // The two groups are treated differently: the default is replaced, while in the added
  // associations the new entry goes in front and other.desktop stays behind it.
  EXPECT_EQ(readFile(Installer::mimeApps(paths)),
            "# my defaults\n"
            "\n"
            "[Default Applications]\n"
            "text/html=browser.desktop\n"
            "x-scheme-handler/vesk=ai.zyv.vesk-mac.desktop;\n"
            "\n"
            "[Added Associations]\n"
            "x-scheme-handler/vesk=ai.zyv.vesk-mac.desktop;other.desktop;\n"
            "image/png=viewer.desktop;\n"
            "\n"
            "[Removed Associations]\n"
            "text/plain=editor.desktop;\n");

  Installer::removeApplicationEntry(paths);
  // Removal takes out just the one entry. The added association falls back to other.desktop, but
  // the default that the install replaced is not brought back, so its line is missing.
  EXPECT_EQ(readFile(Installer::mimeApps(paths)),
            "# my defaults\n"
            "\n"
            "[Default Applications]\n"
            "text/html=browser.desktop\n"
            "\n"
            "[Added Associations]\n"
            "x-scheme-handler/vesk=other.desktop;\n"
            "image/png=viewer.desktop;\n"
            "\n"
            "[Removed Associations]\n"
            "text/plain=editor.desktop;\n");
}

TEST_F(DesktopEntries, AnAssociationsFileThatIsNotAKeyFileIsLeftAlone) {
  const std::string damaged = "this is not [a key file\n\xff\xfe";
  write(Installer::mimeApps(paths), damaged);
  EXPECT_THROW(Installer::installApplicationEntry(paths, "/opt/Vesk/Vesk"), Error);
  EXPECT_EQ(readFile(Installer::mimeApps(paths)), damaged);
  EXPECT_TRUE(fs::exists(Installer::applicationEntry(paths))) << "the entry itself is written first";
  // Unlike the install, the removal must not throw over an unreadable list: a throw here would
  // fail the test, and the entry has to go regardless.
  Installer::removeApplicationEntry(paths);
  EXPECT_EQ(readFile(Installer::mimeApps(paths)), damaged);
  EXPECT_FALSE(fs::exists(Installer::applicationEntry(paths)));
}

TEST_F(DesktopEntries, AnAssociationsFileThatIsALinkIsWrittenThroughIt) {
  fs::path dotfiles = home.path() / "dotfiles" / "mimeapps.list";
  write(dotfiles, "[Default Applications]\ntext/html=browser.desktop\n");
  fs::create_directories(Installer::mimeApps(paths).parent_path());
  fs::create_symlink(dotfiles, Installer::mimeApps(paths));

  Installer::installApplicationEntry(paths, "/opt/Vesk/Vesk");
  // Renaming a new file over the link would leave a plain file here and the real list in dotfiles
  // unchanged, so both the link and its target are checked.
  EXPECT_TRUE(fs::is_symlink(Installer::mimeApps(paths)));
  EXPECT_NE(readFile(dotfiles).value_or("").find("x-scheme-handler/vesk=ai.zyv.vesk-mac.desktop;"), std::string::npos);
  Installer::removeApplicationEntry(paths);
  EXPECT_TRUE(fs::is_symlink(Installer::mimeApps(paths)));
  // Install and removal do not restore the exact bytes: a blank line is left at the end.
  EXPECT_EQ(readFile(dotfiles), "[Default Applications]\ntext/html=browser.desktop\n\n");
}

// Whatever stands in the place of mimeapps.list is read without blocking and
// within the bound of the home's files, or not at all: the start and the
// uninstall go on and it stays as it was.
TEST_F(DesktopEntries, AnAssociationsFileThatIsNoPlainFileIsLeftAsItIs) {
  fs::path list = Installer::mimeApps(paths);
  struct Case {
    const char* what;
    // Has to return void, because ASSERT_EQ inside one of these lambdas expands to a plain return.
    std::function<void()> make;
  };
  const Case cases[] = {
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(list.c_str(), 0644), 0); }},
      {"a folder", [&] { write(list / "inside", "kept"); }},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", list); }},
      {"a link to nothing", [&] { fs::create_symlink(home.path() / "dotfiles/mimeapps.list", list); }},
      {"a sparse file of 1 GiB",
       [&] {
         write(list, "");
         // Growing the file by resize writes no data, so the 1 GiB, 1 << 30 bytes, takes next to
         // no disk space, yet a reader without a bound would load all of it.
         fs::resize_file(list, std::uintmax_t{1} << 30);
       }},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    // Clears the last round's object. remove_all does not follow links, so it deletes the link and
    // not /dev/zero.
    fs::remove_all(list, ignored);
    fs::create_directories(list.parent_path());
    c.make();
    // symlink_status looks at the link itself; status would report what it points to and miss a
    // link that was replaced.
    fs::file_status before = fs::symlink_status(list);
    auto began = std::chrono::steady_clock::now();
    EXPECT_THROW(Installer::installApplicationEntry(paths, "/opt/Vesk/Vesk"), Error) << c.what;
    Installer::removeApplicationEntry(paths);
    // One limit for install and removal together. Opening a pipe in the ordinary way waits for a
    // writer, and /dev/zero has no end.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2)) << c.what;
    EXPECT_EQ(fs::symlink_status(list).type(), before.type()) << c.what;
    EXPECT_FALSE(fs::exists(Installer::applicationEntry(paths))) << c.what;
    // True only for the sparse file, since the type is taken without following links.
    if (fs::is_regular_file(fs::symlink_status(list))) {
      EXPECT_EQ(fs::file_size(list), std::uintmax_t{1} << 30);
    }
    if (fs::is_directory(fs::symlink_status(list))) {
      EXPECT_EQ(readFile(list / "inside"), "kept");
    }
  }
  EXPECT_FALSE(fs::exists(home.path() / "dotfiles")) << "a link to nothing is not followed into a new file";
}

// The person's own mode stays: a read-only or private file is written back so.
TEST_F(DesktopEntries, AnAssociationsFileKeepsItsMode) {
  // 0444 matters because the owner's write bit is missing, yet the list must still be updated and
  // end up read-only again.
  for (fs::perms mode : {fs::perms(0444), fs::perms(0600), fs::perms(0640)}) {
    write(Installer::mimeApps(paths), "[Default Applications]\ntext/html=browser.desktop\n");
    fs::permissions(Installer::mimeApps(paths), mode);
    Installer::installApplicationEntry(paths, "/opt/Vesk/Vesk");
    EXPECT_EQ(fs::status(Installer::mimeApps(paths)).permissions(), mode);
    std::string written = readFile(Installer::mimeApps(paths)).value_or("");
    EXPECT_NE(written.find("vesk=ai.zyv.vesk-mac.desktop"), std::string::npos) << written;
    Installer::removeApplicationEntry(paths);
    EXPECT_EQ(fs::status(Installer::mimeApps(paths)).permissions(), mode);
    EXPECT_EQ(readFile(Installer::mimeApps(paths)), "[Default Applications]\ntext/html=browser.desktop\n\n");
    fs::permissions(Installer::mimeApps(paths), fs::perms(0644));
    // Each round starts without a list, so the next mode is set on a newly written file.
    fs::remove(Installer::mimeApps(paths));
  }
}

TEST_F(DesktopEntries, TheUninstallRemovesWhatTheyWrote) {
  // A named object and not a temporary, so that it lives until the end of the test and still
  // covers the uninstall below.
  testing_only::ScopedProgram launchctl(Program::launchctl, VESK_TEST_BIN "/launchctl");
  Installer::setOpenAtLogin(true, paths, "/opt/Vesk/Vesk");
  Installer::installApplicationEntry(paths, "/opt/Vesk/Vesk");
  Installer::uninstall(paths, std::nullopt);
  EXPECT_FALSE(fs::exists(Installer::autostartEntry(paths)));
  EXPECT_FALSE(fs::exists(Installer::applicationEntry(paths)));
  EXPECT_EQ(readFile(Installer::mimeApps(paths)), "");
}

}  // namespace
}  // namespace vesk
