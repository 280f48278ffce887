#include "core/installer.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/bundle.hpp"
#include "platform/process.hpp"
#include "platform/programs.hpp"
#include "platform/scratch_folder.hpp"
#include "platform/ui/characters.hpp"
#include "platform/utf8.hpp"
#include "platform/uuid.hpp"

namespace vesk::Installer {
namespace fs = std::filesystem;
namespace {

// The first `count` characters (code points) of UTF-8 text.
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
    std::error_code ignored;
    fs::remove_all(to, ignored);
    throw SystemError(ec.value(), "couldn't copy " + from.string() + " to " + to.string());
  }
  fs::remove_all(from, ec);
}

void writeBytes(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw SystemError(errno, "couldn't write " + path.string());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw SystemError(err, "couldn't write " + path.string());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) throw SystemError(errno, "couldn't write " + path.string());
}


// Swaps the unpacked folders into the worker folder as one change: each new folder is
// first brought into the worker folder under a hidden name (the slow part, which may
// copy), then the generations move by renames within the folder. Any failure puts
// every rename back, so the installed code is either all old or all new.
class CodeSwap {
 public:
  explicit CodeSwap(fs::path dest) : dest_(std::move(dest)), tag_(randomUUID()) {}
  ~CodeSwap() {
    std::error_code ignored;
    for (const auto& path : leftovers_) fs::remove_all(path, ignored);
  }
  CodeSwap(const CodeSwap&) = delete;
  CodeSwap& operator=(const CodeSwap&) = delete;

  void stage(const fs::path& from, const std::string& name) {
    fs::path staged = dest_ / ("." + name + ".new-" + tag_);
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
            fs::path oldest = dest_ / ("." + name + ".prev.old-" + tag_);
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

bool allowedEntry(std::string_view entry) {
  if (entry.starts_with("/")) return false;
  std::size_t start = 0;
  while (start <= entry.size()) {
    std::size_t end = entry.find('/', start);
    if (end == std::string_view::npos) end = entry.size();
    if (entry.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return entry.empty() || entry == "scripts" || entry == "assets" || entry.starts_with("scripts/") ||
         entry.starts_with("assets/");
}

struct Outcome {
  int status = 0;
  bool text = true;  // whether the output was UTF-8
  std::string output;
};

// Runs a program with its two output streams through one pipe; with `check` a
// non-zero status throws the program's failure sentence.
Outcome runProgram(const std::string& path, const std::vector<std::string>& args, bool check,
                   std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
  ProcessOptions options;
  options.timeout = timeout;
  ProcessResult result = runProcess(path, args, options);
  Outcome outcome{result.status, isValidUTF8(result.output), std::move(result.output)};
  if (!outcome.text) outcome.output.clear();
  if (check && outcome.status != 0) {
    throw InstallError(fs::path(path).filename().string() + " failed: " + ui::prefixCharacters(outcome.output, 300));
  }
  return outcome;
}

}  // namespace

std::optional<fs::path> mainResources() { return resourcesPath(); }

std::string run(const std::string& path, const std::vector<std::string>& args, bool check,
                std::optional<std::chrono::milliseconds> timeout) {
  return runProgram(path, args, check, timeout).output;
}

std::optional<std::string> tool(const std::string& name, const Paths& paths,
                                const std::optional<fs::path>& resources) {
  std::vector<fs::path> candidates;
  if (resources) candidates.push_back(*resources / "bin" / name);
  candidates.push_back(paths.home / ".local/bin" / name);
  for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin"}) candidates.push_back(fs::path(folder) / name);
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

std::optional<std::string> refusedEntry(std::string_view listing) {
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view entry = listing.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    if (entry.starts_with("./")) entry.remove_prefix(2);
    if (!allowedEntry(entry)) return std::string(entry);
  }
  return std::nullopt;
}

void installCode(std::string_view data, const Paths& paths) {
  ScratchFolder scratch("vesk-bundle-");
  createFolders(scratch.path());
  fs::path archive = scratch.path() / "bundle.tar.gz";
  writeBytes(archive, data);

  const std::string tar = programPath(Program::tar);
  // The listing is read with tar's messages mixed in, so a warning shows up as an
  // entry and is refused like one.
  Outcome listing = runProgram(tar, {"-tzf", archive.string()}, true);
  if (!listing.text) throw InstallError("the worker's code holds a file name that isn't UTF-8 text");
  if (auto entry = refusedEntry(listing.output)) {
    throw InstallError("the worker's code holds an unexpected file: " + *entry);
  }

  fs::path unpacked = scratch.path() / "x";
  createFolders(unpacked);
  run(tar, {"-xzf", archive.string(), "-C", unpacked.string()});
  std::error_code ec;
  if (!fs::exists(unpacked / "scripts/worker.py", ec)) throw InstallError("the worker's code has no scripts/worker.py");

  createFolders(paths.dest());
  CodeSwap swap(paths.dest());
  for (const char* name : {"scripts", "assets"}) {
    if (entryExists(unpacked / name)) swap.stage(unpacked / name, name);
  }
  swap.commit();
}

void writeName(const std::string& name, const Paths& paths) {
  createFolders(paths.dest());
  writeFileAtomically(paths.nameFile(), name + "\n");
}

}  // namespace vesk::Installer
