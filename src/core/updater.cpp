/*
 * Keeps the application up to date, from asking the server to swapping the bundle and starting it
 * again. start() sets the timers that call check(); its answer goes to answered(), which downloads
 * and stages a wanted build in a second job, and stagedCopy() then offers it to install(). `busy_`
 * lets one check run at a time and has to be cleared on each path that ends one. `staged_` names a
 * verified copy waiting to be installed, while the phase, changed through setPhase(), tells the
 * interface where things stand. Jobs and timers hold the updater weakly, so they don't keep it
 * alive.
 */
#include "core/updater.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "base/atomic_file.hpp"
#include "base/bundle.hpp"
#include "base/errors.hpp"
#include "base/fd.hpp"
#include "base/http.hpp"
#include "base/system.hpp"
#include "base/url.hpp"
#include "base/uuid.hpp"
#include "core/installer.hpp"
#include "core/launch_agents.hpp"
#include "core/mover.hpp"
#include "foundation/constants.hpp"
#include "foundation/log.hpp"
#include "foundation/server_api.hpp"
#include "platform/launchservices.hpp"

namespace vesk {
namespace fs = std::filesystem;
namespace {

constexpr double FIRST_CHECK_AFTER = 20.0;  // seconds after start()
// The download's own limits: 60 seconds without progress, 30 minutes in all.
constexpr double DOWNLOAD_IDLE_TIMEOUT = 60;
constexpr double DOWNLOAD_RESOURCE_TIMEOUT = 1800;

// Stands for too many bytes, a wrong final size and a wrong digest alike.
const char* const CHANGED = "the download arrived changed (its size or SHA-256 isn't the server's)";
const char* const NO_DOWNLOAD = "the server named no download";
// Shared by DownloadFile, which names its files with it, and the sweep in download(), which finds
// abandoned ones by it; the two must agree.
const char* const DOWNLOAD_PREFIX = ".download-";

// The offer's build becomes a file name in the cache, so it must be a plain name.
bool isPlainBuild(const std::string& build) {
  return build.size() == 16 && std::all_of(build.begin(), build.end(),
                                           [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool writable(const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; }

// Takes a file or an empty folder; a missing path is no error.
void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Whatever is there, a folder with all it holds included (a link is removed, never followed).
void removeAllQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

void createFolders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  // Thrown as a SystemError so that textualForm() can log the system's error code.
  if (error) throw SystemError(error.value(), "couldn't create " + folder.string());
}

// A file in the cache folder that the download is written to, removed unless it
// was moved to its final name. It is held locked while it exists, so that the next
// download, which sweeps the files of downloads that were killed midway, leaves it be.
class DownloadFile {
 public:
  explicit DownloadFile(const fs::path& folder) : path_(folder / (DOWNLOAD_PREFIX + randomUUID())) {
    // O_EXCL makes the open fail rather than write into something already at that path.
    fd_.reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd_.valid()) throw SystemError(errno, "couldn't write " + path_.string());
    if (::flock(fd_.get(), LOCK_EX) != 0) {
      // The error number is saved first, as closing and removing may overwrite it. The file is
      // removed by hand because no destructor runs for an object whose constructor throws.
      int err = errno;
      fd_.reset();
      removeQuietly(path_);
      throw SystemError(err, "couldn't lock " + path_.string());
    }
  }
  ~DownloadFile() {
    // Closing also gives up the lock.
    fd_.reset();
    if (!kept_) removeQuietly(path_);
  }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  void write(std::string_view bytes) {
    if (int err = writeAll(fd_.get(), bytes)) throw SystemError(err, "couldn't write " + path_.string());
  }

  void moveTo(const fs::path& destination) {
    // Closed before the rename, so that a write error reported only on closing keeps the file from
    // getting its final name. No write() may follow.
    if (int err = fd_.close()) throw SystemError(err, "couldn't write " + path_.string());
    if (::rename(path_.c_str(), destination.c_str()) != 0) {
      throw SystemError(errno, "couldn't move the download to " + destination.string());
    }
    // Set only after the rename has worked; on a failure before it, the destructor still removes
    // the temporary file.
    kept_ = true;
  }

 private:
  fs::path path_;
  Fd fd_;
  bool kept_ = false;
};

}  // namespace

Updater::RunningCopy Updater::RunningCopy::current() {
  RunningCopy copy;
  // A bare executable has no bundle, so its folder stands in; cantUpdateHere() refuses anything
  // not named ".app".
  copy.bundle = bundlePath().value_or(executablePath().parent_path());
  // A function rather than a value, so each answer is compared with the source as it reads at that
  // moment.
  copy.source = [] { return appSource(); };
  copy.relaunch = [](const fs::path& app, bool background) { UpdateSwap::relaunch(app, background); };
  return copy;
}

// The updater must be owned by a shared_ptr: start() and check() use weak_from_this(), which is
// empty without such an owner, and then no timer or job would find it again.
std::shared_ptr<Updater> Updater::create(Core core, RunningCopy copy) {
  return std::shared_ptr<Updater>(new Updater(std::move(core), std::move(copy)));
}

Updater::Updater(Core core, RunningCopy copy) : core_(std::move(core)), copy_(std::move(copy)) {}

Updater::~Updater() {
  // There is no queue, and so no timer, when start() was never called.
  if (!queue_) return;
  if (first_) queue_->cancel(*first_);
  if (timer_) queue_->cancel(*timer_);
}

// The signed-in account decides first, then the saved state, and the core's own server only when
// both are absent.
std::string Updater::server() const {
  if (std::optional<Account> account = core_.account()) return account->server;
  if (std::optional<State> state = core_.state()) return state->server;
  return core_.server();
}

fs::path Updater::caches() { return fileManagerHome() / "Library/Caches" / BUNDLE_ID / "Updates"; }

void Updater::setPhase(UpdatePhase phase) {
  // Phases compare with their version or message, so setting the same one again doesn't call
  // onChange. The phase is stored before the call, so a listener sees the new one.
  if (phase == phase_) return;
  phase_ = std::move(phase);
  if (onChange) onChange();
}

// CHECK_EVERY is 14400 seconds, so automatic checks come four hours apart, besides the early one
// after 20 seconds.
void Updater::start() {
  queue_ = currentMainQueue();
  std::weak_ptr<Updater> weak = weak_from_this();
  auto checkIfAlive = [weak] {
    if (std::shared_ptr<Updater> self = weak.lock()) self->check(false);
  };
  first_ = queue_->postAfter(MainQueue::Duration(FIRST_CHECK_AFTER), checkIfAlive);
  timer_ = queue_->every(MainQueue::Duration(CHECK_EVERY), checkIfAlive);
}

// `done` may be empty. During a running check it is called at once, without waiting for that
// check; it isn't called when the updater is destroyed before the job's answer arrives.
void Updater::check(bool manual, std::function<void()> done) {
  auto finish = [done] {
    if (done) done();
  };
  if (busy_) return finish();
  // A build that is ready is not asked about again: the check only tries to install it if
  // installNow agrees. A manual check reopens the application as the person would, an automatic
  // one in the background.
  if (phase_.is<UpdatePhase::Ready>()) {
    if (installNow && installNow()) install(true, !manual);
    return finish();
  }
  busy_ = true;
  // Automatic checks stay silent until there is something to show.
  if (manual) setPhase(UpdatePhase::Checking{});

  jobs_.post(
      weak_from_this(), [server = server()](std::stop_token stop) { return ServerAPI(server).macAppInfo(stop); },
      [weak = weak_from_this(), manual, finish](Outcome<MacAppInfo> outcome) {
        std::shared_ptr<Updater> self = weak.lock();
        if (!self) return;
        if (!outcome.ok()) {
          self->failed(manual, outcome.error());
          return finish();
        }
        self->answered(manual, outcome.value(), finish);
      });
}

// Entered with `busy_` set. The two early returns clear it before calling `done`, so `done` can
// start another check; otherwise the second job carries it on until stagedCopy() or failed().
void Updater::answered(bool manual, const MacAppInfo& answer, const std::function<void()>& done) {
  latest_ = answer;
  if (!shouldUpdate(answer, VERSION, copy_.source(), macOSVersion())) {
    setPhase(UpdatePhase::Current{});
    busy_ = false;
    return done();
  }
  // Present for certain, as shouldUpdate() refuses an answer without a version.
  const std::string version = *answer.version;
  // Asked before downloading, so nothing is fetched that couldn't be put in place; the person is
  // pointed to a manual download instead.
  if (std::optional<std::string> reason = cantUpdateHere()) {
    Log::write("updater: Vesk " + version + " is out; " + *reason);
    setPhase(UpdatePhase::Manual{version});
    busy_ = false;
    return done();
  }
  setPhase(UpdatePhase::Downloading{version});
  // The staging refills the staged folder: a copy kept from before (after a failed
  // install) is no longer the verified one.
  staged_.reset();

  jobs_.post(
      weak_from_this(),
      [answer, server = server(), folder = caches()](std::stop_token stop) {
        fs::path file = download(answer, server, folder, stop);
        fs::path app = stage(file, answer, folder / "staged");
        // The application has been copied out and checked by now, so the image is no longer
        // needed.
        removeQuietly(file);
        return app;
      },
      [weak = weak_from_this(), manual, version, source = answer.source, done](Outcome<fs::path> outcome) {
        std::shared_ptr<Updater> self = weak.lock();
        if (!self) return;
        if (!outcome.ok()) {
          self->failed(manual, outcome.error());
        } else {
          self->stagedCopy(version, source, outcome.value());
        }
        done();
      });
}

void Updater::stagedCopy(const std::string& version, const std::optional<std::string>& source, const fs::path& app) {
  staged_ = Staged{app, version};
  setPhase(UpdatePhase::Ready{version});
  Log::write("updater: Vesk " + version + " (" + source.value_or("") + ") downloaded and checked");
  // Cleared before install(), which may end this process or return with a failure; either way the
  // check itself is over.
  busy_ = false;
  // Nobody may be looking when a download ends, so the application comes back in the background,
  // even after a manual check.
  if (installNow && installNow()) install(true, true);
}

// A manual check shows its failure; an automatic one only logs it. With a staged copy still held,
// for example after a failed install, an automatic failure leaves the phase as it was, and
// otherwise it returns to Idle.
void Updater::failed(bool manual, const std::exception_ptr& error) {
  Log::write("updater: " + textualForm(error));
  if (manual) {
    setPhase(UpdatePhase::Failed{say(error)});
  } else if (!staged_) {
    setPhase(UpdatePhase::Idle{});
  }
  busy_ = false;
}

std::optional<std::string> Updater::cantUpdateHere() const {
  // Only an application bundle is ever swapped: never the folder of a bare executable.
  if (installed().extension() != ".app") return "Vesk isn't in Applications";
  if (Mover::needsMove(installed())) return "Vesk isn't in Applications";
  const fs::path folder = installed().parent_path();
  // The swap makes its hidden copy in the folder and exchanges it with the bundle, then deletes
  // the old one, so both must be writable.
  if (!writable(folder) || !writable(installed())) return "this account can't change " + folder.string();
  return std::nullopt;
}

// Does nothing without a staged copy. When the swap fails, `staged_` stays set and a later call
// can try again. Once it succeeds, `staged_` is empty, so a repeated call has no effect.
void Updater::install(bool relaunch, bool background) {
  if (!staged_) return;
  // A copy, because `staged_` is reset below while the version is still needed for the log.
  const Staged staged = *staged_;
  const fs::path target = installed();
  try {
    swap(staged.app, target);
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    Log::write("updater: couldn't put Vesk " + staged.version + " in place: " + textualForm(error));
    setPhase(UpdatePhase::Failed{say(error)});
    return;
  }
  staged_.reset();
  Log::write("updater: Vesk " + staged.version + " is in place at " + target.string());
  LaunchServices::registerURL(target, true);
  // The worker agent runs this same executable, so it is restarted to pick up the new one, but
  // only if its plist is ours. This comes before the relaunch, which asks this process to end.
  if (Installer::isOurs(core_.paths.workerPlist())) Installer::restartWorker();
  if (!relaunch) return;
  try {
    copy_.relaunch(target, background);
  } catch (...) {
    // The new copy is in place but nothing would open it again: the person is told
    // and can quit and open Vesk themselves.
    std::exception_ptr error = std::current_exception();
    Log::write("updater: Vesk " + staged.version + " is in place, but " + textualForm(error));
    setPhase(UpdatePhase::Failed{say(error)});
  }
}

fs::path Updater::download(const MacAppInfo& info) const { return download(info, server(), caches()); }

// Checks the fields again, since the other overload can be called without shouldUpdate(). The
// result is a file named after the build whose size and digest match the offer; whatever fails
// throws, and the temporary file goes with `file`.
fs::path Updater::download(const MacAppInfo& info, const std::string& server, const fs::path& caches,
                           std::stop_token stop) {
  // The URL must be a path starting with "/", because it is appended to the server's address.
  if (!info.url || info.url->rfind("/", 0) != 0 || !info.build || !info.sha256) throw UpdateError(NO_DOWNLOAD);
  // Only a plain build name may become a file name in the cache.
  if (!isPlainBuild(*info.build)) throw UpdateError(NO_DOWNLOAD);
  const std::string address = server + *info.url;
  std::optional<Url> url = Url::parse(address);
  if (!url || !url->scheme || !url->host) throw UpdateError(NO_DOWNLOAD);
  // sha256() answers in lower case, while the server's digest may be in capitals.
  const std::string expected = lowercased(*info.sha256);

  createFolders(caches);
  // Swept before this download makes its own file; files still locked belong to running downloads
  // and stay.
  sweepStaleTemporaries(caches, DOWNLOAD_PREFIX);
  DownloadFile file(caches);
  // A missing or non-positive size gives 0, so the first byte of a 200 answer is already too much.
  const std::uint64_t limit = info.size && *info.size > 0 ? static_cast<std::uint64_t>(*info.size) : 0;
  std::uint64_t received = 0;
  long status = 0;

  HttpRequest request;
  request.url = address;
  request.timeout = DOWNLOAD_IDLE_TIMEOUT;
  request.headers = {{"User-Agent", std::string("Vesk-Mac/") + VERSION}};
  request.onResponse = [&status](const HttpResponse& head) { status = head.status; };
  request.onData = [&](std::string_view chunk) {
    if (status != 200) return true;  // refused anyway once the status is read
    // Counted before writing: with a size of 1000, chunks of 600 and 600 make 1200, and the second
    // never reaches the disk.
    received += chunk.size();
    // More than the server named can only fail the size check: stop at once
    // rather than fill the disk.
    if (received > limit) throw UpdateError(CHANGED);
    file.write(chunk);
    return true;
  };
  HttpResponse response = HttpSession(DOWNLOAD_IDLE_TIMEOUT, DOWNLOAD_RESOURCE_TIMEOUT).perform(request, stop);
  if (response.status != 200) throw UpdateError("the download answered HTTP " + std::to_string(response.status));

  const fs::path destination = caches / (*info.build + ".dmg");
  // A rename replaces a file but not a folder, so whatever holds the name is cleared first.
  removeAllQuietly(destination);
  file.moveTo(destination);

  std::error_code unreadable;
  // The limit above catches only too much data; a download cut short is found by this exact
  // comparison.
  std::uintmax_t size = fs::file_size(destination, unreadable);
  if (unreadable || !info.size || static_cast<std::uintmax_t>(*info.size) != size) {
    removeQuietly(destination);
    throw UpdateError(CHANGED);
  }
  if (sha256(destination) != expected) {
    removeQuietly(destination);
    throw UpdateError(CHANGED);
  }
  return destination;
}

// Rethrows the error to learn its type, so `error` must not be null. The two kinds with a code are
// written in the style of Foundation's errors; for others the plain message is used.
std::string Updater::textualForm(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const URLError& e) {
    return "Error Domain=NSURLErrorDomain Code=" + std::to_string(e.code) + " \"" + e.description() + "\"";
  } catch (const SystemError& e) {
    return "Error Domain=NSPOSIXErrorDomain Code=" + std::to_string(e.err) + " \"" + e.description() + "\"";
  } catch (const std::exception& e) {
    return say(e);
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace vesk
