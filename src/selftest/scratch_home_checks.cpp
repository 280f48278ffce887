/*
 * Exercises the installer, the runner and the updater on real files in a scratch home, then looks
 * at the running application's own resources. The groups report to one shared Run. Their set-up
 * steps go through attempt, so a thrown error there becomes one failed check and skips the rest of
 * that group, while the groups after it still run. Within a group the steps build on each other:
 * the code is installed once before it is installed again, and a bundle is staged before it is
 * swapped in.
 */
#include "selftest/scratch_home_checks.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/errors.hpp"
#include "base/programs.hpp"
#include "core/installer.hpp"
#include "core/runner.hpp"
#include "core/updater.hpp"
#include "foundation/constants.hpp"
#include "selftest/fixtures.hpp"
#include "selftest/main_bundle.hpp"

namespace vesk::SelfTest {
namespace {
namespace fs = std::filesystem;

// The executable the agents' cases name; only a text inside their dictionaries.
const std::string E = "/Applications/Vesk.app/Contents/MacOS/Vesk";

// File steps of the groups: each throws the system's error.

void createFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw SystemError(ec.value(), "couldn't create " + folder.string());
}

void writeText(const fs::path& file, const std::string& text) { writeFileAtomically(file, text); }

std::string readBytes(const fs::path& file) {
  // readFile answers nothing on failure, so the reason has to come from errno. It is cleared
  // first, or a value left by an earlier call could be reported; if it is still 0 afterwards, EIO
  // stands in.
  errno = 0;
  auto bytes = readFile(file);
  if (!bytes) throw SystemError(errno != 0 ? errno : EIO, "couldn't read " + file.string());
  return *bytes;
}

void removeItem(const fs::path& path) {
  std::error_code ec;
  // fs::remove answers false without an error when nothing is there, so a missing path is turned
  // into ENOENT below instead of passing as removed.
  bool removed = fs::remove(path, ec);
  if (ec) throw SystemError(ec.value(), "couldn't remove " + path.string());
  if (!removed) throw SystemError(ENOENT, "couldn't remove " + path.string());
}

std::vector<std::string> names(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::string> found;
  // Opening and advancing both report through ec. An error ends the loop and is thrown after it,
  // so a listing cut short is not returned as a whole one.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    found.push_back(it->path().filename().string());
  }
  if (ec) throw SystemError(ec.value(), "couldn't list " + folder.string());
  // Directory order is unspecified; sorted, the names can be compared with a fixed list.
  std::sort(found.begin(), found.end());
  return found;
}

bool fileExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// A member of a property-list dictionary, or nothing.
const PlistValue* member(const PlistDict& dict, const std::string& key) {
  auto found = dict.find(key);
  return found == dict.end() ? nullptr : &found->second;
}

bool isTexts(const PlistValue::Array& list, const std::vector<std::string>& expected) {
  if (list.size() != expected.size()) return false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string* text = list[i].string();
    if (!text || *text != expected[i]) return false;
  }
  return true;
}

bool programArgumentsAre(const PlistDict& agent, const std::vector<std::string>& expected) {
  const PlistValue* arguments = member(agent, "ProgramArguments");
  return arguments && arguments->array() && isTexts(*arguments->array(), expected);
}

// A PATH among texts only, as launchd hands the environment to the runner.
bool pathHoldsLocalBin(const PlistDict& agent) {
  const PlistValue* environment = member(agent, "EnvironmentVariables");
  if (!environment || !environment->dict()) return false;
  for (const auto& [key, value] : *environment->dict()) {
    if (!value.string()) return false;
  }
  // The loop has refused every value that isn't text, so string() can be dereferenced once the key
  // is found.
  const PlistValue* path = member(*environment->dict(), "PATH");
  return path && path->string()->find("/.local/bin") != std::string::npos;
}

void checkAgents(Run& run, const Paths& paths) {
  // The whole list has to match, so an extra argument fails too. --background is the flag
  // applicationDidFinishLaunching looks for.
  run.check(programArgumentsAre(Installer::appAgent(paths, "/x"), {"/x", "--background"}), "at login, no window");
  const PlistDict worker = Installer::workerAgent(paths, E);
  run.check("the worker's label is join.sh's", [&] {
    const PlistValue* label = member(worker, "Label");
    return label && label->string() && *label->string() == "com.chorvo.worker";
  });
  run.check(programArgumentsAre(worker, {E, "--run-worker"}), "the runner, never a token file");
  run.check(pathHoldsLocalBin(worker), "PATH");
}

// Writes two agents to the same path in turn: the app's own, which isOurs must recognise, then a
// bare one with a label and a name file, which otherInstall must report by that name.
void checkAgentFiles(Run& run, const Paths& paths) {
  const std::string prefix = "plists: ";
  if (!run.attempt(prefix, [&] { Installer::writePlist(Installer::workerAgent(paths, E), paths.workerPlist()); })) {
    return;
  }
  run.check("our own LaunchAgent",
            [&] { return Installer::isOurs(paths.workerPlist()) && !Installer::otherInstall(paths); });

  // A worker agent as the service's shell installer leaves it: no marker, a name file.
  bool foreign = run.attempt(prefix, [&] {
    Installer::writePlist(PlistDict{{"Label", WORKER_LABEL}}, paths.workerPlist());
    Installer::writeName("mac-studio", paths);
  });
  if (!foreign) return;
  run.check(Installer::otherInstall(paths) == "mac-studio", "a join.sh install is left alone");
  // Takes the foreign agent away before the next groups run. Nothing follows here, so the answer
  // is ignored, but a failure still counts.
  run.attempt(prefix, [&] { removeItem(paths.workerPlist()); });
}

void checkRunner(Run& run, const Paths& paths) {
  run.check("the token on stdin", [&] {
    auto command = Runner::command("/x/uv", paths, "https://" + H(), "mac");
    auto flag = std::find(command.begin(), command.end(), "--token-file");
    return flag != command.end() && flag + 1 != command.end() && *(flag + 1) == "-";
  });
  // HOME goes in as /elsewhere and must come out as the scratch home, while TERM must come through
  // unchanged.
  const auto environment = Runner::environment(paths, {{"HOME", "/elsewhere"}, {"TERM", "xterm"}});
  auto value = [&](const std::string& key) -> std::optional<std::string> {
    auto found = environment.find(key);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
  run.check(value("CHORVO_WORKER_RUNNER") == "1" && value("HOME") == paths.home.string() && value("TERM") == "xterm",
            "the env");
  // Looks at the values whatever their names, so a token under an unexpected variable is found as
  // well.
  run.check(std::none_of(environment.begin(), environment.end(),
                         [](const auto& entry) { return entry.second.starts_with(WORKER_TOKEN_PREFIX); }),
            "no token in the environment");
}

void tar(const std::vector<std::string>& args) { Installer::run(programPath(Program::tar), args, true); }

void checkCode(Run& run, const Paths& paths) {
  const std::string prefix = "the code: ";
  const fs::path src = paths.home / "src";
  const fs::path good = paths.home / "b.tar.gz";
  const fs::path bad = paths.home / "bad.tar.gz";

  bool installed = run.attempt(prefix, [&] {
    createFolder(src / "scripts");
    createFolder(src / "assets");
    writeText(src / "scripts/worker.py", "print(1)\n");
    writeText(src / "assets/a.txt", "x");
    // With -C the names are stored relative to src, such as scripts/worker.py, without the scratch
    // home's path.
    tar({"-czf", good.string(), "-C", src.string(), "scripts", "assets"});
    Installer::installCode(readBytes(good), paths);
  });
  if (!installed) return;
  run.check(fileExists(paths.workerScript()), "the code installed");

  // The same archive again: now there is an installed copy to set aside, and it must end up in
  // scripts.prev.
  if (!run.attempt(prefix, [&] { Installer::installCode(readBytes(good), paths); })) return;
  run.check(fileExists(paths.dest() / "scripts.prev/worker.py"), "the old copy kept");

  bool packed = run.attempt(prefix, [&] {
    writeText(src / "evil.txt", "y");
    tar({"-czf", bad.string(), "-C", src.string(), "scripts", "evil.txt"});
  });
  if (!packed) return;
  run.check("a file outside scripts/ and assets/ is refused", [&] {
    // The throw is the expected result here. It is caught inside the expectation because check
    // counts one that escapes as a failure.
    try {
      Installer::installCode(readBytes(bad), paths);
    } catch (...) {
      return true;
    }
    return false;
  });
}

void checkSwap(Run& run, const Paths& paths) {
  const fs::path applications = paths.home / "Applications";
  const fs::path installed = applications / "Vesk.app";
  const fs::path staged = paths.home / "staged/Vesk.app";
  std::string text;
  std::vector<std::string> listing;
  bool swapped = run.attempt("the swap: ", [&] {
    // The installed bundle gets "old" and the staged one "new", so the text read after the swap
    // tells which is in place.
    for (const auto& [copy, version] : {std::pair{installed, "old"}, std::pair{staged, "new"}}) {
      createFolder(copy / "Contents");
      writeText(copy / "Contents/v", version);
    }
    Updater::swap(staged, installed);
    text = readBytes(installed / "Contents/v");
    listing = names(applications);
  });
  if (!swapped) return;
  // The listing catches a leftover of the old bundle beside the new one, and the last test catches
  // a swap that copied instead of moving.
  run.check(text == "new" && listing == std::vector<std::string>{"Vesk.app"} && !fileExists(staged),
            "the update's swap");
}

void checkBundle(Run& run) {
  // Outside an application bundle there are no bundled resources to examine, so the group ends
  // without a failure.
  if (mainBundleURL().extension() != ".app") return;
  run.check("the bundled tools' licences are in the app", [] {
    const std::string text = resourceText("Acknowledgements", "txt");
    for (const char* part :
         {"tmux", "libevent", "utf8proc", "uv-MIT", "uv-Apache-2.0", "Permission to use, copy, modify"}) {
      if (text.find(part) == std::string::npos) return false;
    }
    return true;
  });
  for (const std::string tool : {"tmux", "uv"}) {
    auto resources = mainResourceURL();
    // An app without a bin folder skips this check; once the folder exists, both tools must be in
    // it and executable.
    if (!resources || !fileExists(*resources / "bin")) continue;
    run.check(isExecutableFile(*resources / "bin" / tool), "the app's own " + tool);
  }
}

}  // namespace

void checkScratchHome(Run& run, const Paths& paths) {
  checkAgents(run, paths);
  checkAgentFiles(run, paths);
  checkRunner(run, paths);
  checkCode(run, paths);
  checkSwap(run, paths);
  // The Keychain's own round trip would come here; its test hook is inert, so the
  // self-test never reads or writes a Keychain item.
  checkBundle(run);
}

}  // namespace vesk::SelfTest
