#include "core/installer.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/bundle.hpp"
#include "base/gunzip.hpp"
#include "base/process.hpp"
#include "base/programs.hpp"
#include "base/remove_tree.hpp"
#include "base/scratch_folder.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "core/code_listing.hpp"
#include "platform/ui/characters.hpp"

namespace vesk::Installer {
namespace fs = std::filesystem;
namespace {

bool isExecutableFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

bool entryExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

void createFolders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) throw SystemError(ec.value(), "couldn't create " + path.string());
}

void renameOrThrow(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) throw SystemError(ec.value(), "couldn't move " + from.string() + " to " + to.string());
}

// Moves `from` to `to`. Across file systems it copies and then removes the source; a
// copy that fails part way is removed again, so `to` is either whole or absent.
void moveItem(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  if (ec != std::errc::cross_device_link) throw SystemError(ec.value(), "couldn't move " + from.string());
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    removeTree(to);
    throw SystemError(ec.value(), "couldn't copy " + from.string() + " to " + to.string());
  }
  removeTree(from);
}

constexpr const char* CODE_PARTS[] = {"scripts", "assets"};
constexpr const char* SCRATCH_PREFIX = "vesk-bundle-";

// The hidden names a swap uses in the worker folder, before its tag.
std::string stagedPrefix(const std::string& name) { return "." + name + ".new-"; }
std::string oldestPrefix(const std::string& name) { return "." + name + ".prev.old-"; }

bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// Swaps the unpacked folders into the worker folder: each new folder is first brought
// into the worker folder under a hidden name (the slow part, which may copy), then
// the generations move by a few renames within the folder. A failure that throws
// puts every rename back, so it leaves all the old code. A kill between the renames
// can't be put back: until the next install, which sweeps the hidden names and swaps
// whole again, there may be no scripts (the runner then says the code is missing)
// or new scripts beside the old assets.
class CodeSwap {
 public:
  explicit CodeSwap(fs::path dest) : dest_(std::move(dest)), tag_(randomUUID()) {}
  ~CodeSwap() {
    for (const auto& path : leftovers_) removeTree(path);
  }
  CodeSwap(const CodeSwap&) = delete;
  CodeSwap& operator=(const CodeSwap&) = delete;

  void stage(const fs::path& from, const std::string& name) {
    fs::path staged = dest_ / (stagedPrefix(name) + tag_);
    leftovers_.push_back(staged);
    moveItem(from, staged);
    staged_.emplace_back(name, staged);
  }

  void commit() {
    try {
      for (const auto& [name, staged] : staged_) {
        fs::path current = dest_ / name;
        fs::path previous = dest_ / (name + ".prev");
        if (entryExists(current)) {
          if (entryExists(previous)) {
            fs::path oldest = dest_ / (oldestPrefix(name) + tag_);
            rename(previous, oldest);
            leftovers_.push_back(oldest);
          }
          rename(current, previous);
        }
        rename(staged, current);
      }
    } catch (...) {
      undo();
      throw;
    }
  }

 private:
  void rename(const fs::path& from, const fs::path& to) {
    renameOrThrow(from, to);
    done_.emplace_back(from, to);
  }

  void undo() {
    std::error_code ignored;
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) fs::rename(it->second, it->first, ignored);
    done_.clear();
  }

  fs::path dest_;
  std::string tag_;
  std::vector<std::pair<std::string, fs::path>> staged_;
  std::vector<std::pair<fs::path, fs::path>> done_;
  std::vector<fs::path> leftovers_;
};

struct Outcome {
  int status = 0;
  bool text = true;  // whether the output was UTF-8
  std::string output;
};

// Runs a program with its two output streams through one pipe; with `check` a
// non-zero status throws the program's failure sentence.
Outcome runProgram(const std::string& path, const std::vector<std::string>& args, bool check,
                   ProcessOptions options = {}) {
  ProcessResult result = runProcess(path, args, options);
  Outcome outcome{result.status, isValidUTF8(result.output), std::move(result.output)};
  if (!outcome.text) outcome.output.clear();
  if (check && outcome.status != 0) {
    throw InstallError(fs::path(path).filename().string() + " failed: " + ui::prefixCharacters(outcome.output, 300));
  }
  return outcome;
}

// tar with an environment of our own, so that nothing like TAR_OPTIONS changes
// what it lists or unpacks, and in the C locale, so that its listing quotes every
// byte outside ASCII the same way. Its standard output alone is the outcome: its
// warnings go to standard error, and only a failure's sentence quotes them.
Outcome runTar(const std::vector<std::string>& args, std::optional<std::string> input = std::nullopt) {
  ProcessOptions options;
  options.environment = std::map<std::string, std::string>{{"LC_ALL", "C"}, {"PATH", "/usr/bin:/bin"}};
  options.input = std::move(input);
  options.captureStderr = true;
  const std::string tar = programPath(Program::tar);
  ProcessResult result = runProcess(tar, args, options);
  if (result.status != 0) {
    std::string message = isValidUTF8(result.error) ? result.error : std::string();
    throw InstallError(fs::path(tar).filename().string() + " failed: " + ui::prefixCharacters(message, 300));
  }
  Outcome outcome{result.status, isValidUTF8(result.output), std::move(result.output)};
  if (!outcome.text) outcome.output.clear();
  return outcome;
}

void unpackGzip(std::string_view data, const fs::path& archive) {
  // The tar stream holds headers and padding besides the files; twice the files'
  // bound leaves room for many small ones and still bounds the disk it takes.
  switch (gunzipToFile(data, archive, 2 * MAX_CODE_SIZE)) {
    case GunzipResult::done: return;
    case GunzipResult::tooLarge: throw InstallError(CODE_TOO_LARGE);
    case GunzipResult::notGzip: break;
  }
  // tar's own sentence says best what is wrong with the data.
  runTar({"-tzf", "-"}, std::string(data));
  throw InstallError("the worker's code isn't a gzip-compressed archive");
}

}  // namespace

std::optional<fs::path> mainResources() { return resourcesPath(); }

std::string run(const std::string& path, const std::vector<std::string>& args, bool check,
                std::optional<std::chrono::milliseconds> timeout) {
  ProcessOptions options;
  options.timeout = timeout;
  return runProgram(path, args, check, options).output;
}

std::optional<std::string> tool(const std::string& name, const Paths& paths, const std::optional<fs::path>& resources) {
  std::vector<fs::path> candidates;
  if (resources) candidates.push_back(*resources / "bin" / name);
  candidates.push_back(paths.home / ".local/bin" / name);
  for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"})
    candidates.push_back(fs::path(folder) / name);
  for (const auto& candidate : candidates) {
    if (isExecutableFile(candidate)) return candidate.string();
  }
  return std::nullopt;
}

std::string workerPath(const Paths& paths, const std::optional<fs::path>& resources) {
  std::vector<std::string> folders;
  if (resources) folders.push_back((*resources / "bin").string());
  folders.push_back((paths.home / ".local/bin").string());
  folders.push_back((paths.home / ".claude/local").string());
  for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    folders.emplace_back(folder);
  }
  std::string joined;
  for (const auto& folder : folders) joined += (joined.empty() ? "" : ":") + folder;
  return joined;
}

bool claudeInstalled(const Paths& paths) {
  for (const fs::path& candidate : {paths.home / ".local/bin/claude", paths.home / ".claude/local/claude",
                                    fs::path("/opt/homebrew/bin/claude"), fs::path("/usr/local/bin/claude")}) {
    if (isExecutableFile(candidate)) return true;
  }
  return false;
}

void sweepLeftovers(const Paths& paths) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(paths.dest(), ec)) {
    std::string name = entry.path().filename().string();
    for (const char* part : CODE_PARTS) {
      if (name.starts_with(stagedPrefix(part)) || name.starts_with(oldestPrefix(part))) removeTree(entry.path());
    }
  }
}

void installCode(std::string_view data, const Paths& paths) {
  sweepLeftovers(paths);
  // Each install keeps its scratch folder locked; the unlocked ones are what killed
  // installs left, with a whole unpacked bundle in each.
  ScratchFolder::sweepStale(SCRATCH_PREFIX);
  ScratchFolder scratch(SCRATCH_PREFIX, ScratchFolder::Locked{});
  // Unpacked once here, the archive is read by both tar runs below, and the listing
  // can skip over the files' contents.
  fs::path archive = scratch.path() / "bundle.tar";
  unpackGzip(data, archive);

  Outcome listing = runTar({"--quoting-style=c", "--numeric-owner", "-tvf", archive.string()});
  if (!listing.text) throw InstallError("the worker's code holds a file name that isn't UTF-8 text");
  if (auto refusal = codeRefusal(listing.output)) throw InstallError(*refusal);

  fs::path unpacked = scratch.path() / "x";
  createFolders(unpacked);
  // Owners and modes from the archive would give root's unpacking its setuid files
  // and foreign owners; these take ours and the umask's.
  runTar({"--no-same-owner", "--no-same-permissions", "-xf", archive.string(), "-C", unpacked.string()});
  makeFoldersWritable(unpacked);
  if (!isFolder(unpacked / "scripts") || !isRegularFile(unpacked / "scripts/worker.py")) {
    throw InstallError("the worker's code has no scripts/worker.py");
  }

  createFolders(paths.dest());
  CodeSwap swap(paths.dest());
  for (const char* name : CODE_PARTS) {
    if (entryExists(unpacked / name)) swap.stage(unpacked / name, name);
  }
  swap.commit();
}

void writeName(const std::string& name, const Paths& paths) {
  createFolders(paths.dest());
  writeFileAtomically(paths.nameFile(), name + "\n");
}

}  // namespace vesk::Installer
