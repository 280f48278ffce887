#include "update_fixture.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/atomic_file.hpp"
#include "base/process.hpp"
#include "base/programs.hpp"
#include "base/sha256.hpp"
#include "base/system.hpp"
#include "core/launch_agents.hpp"
#include "core/update_policy.hpp"
#include "foundation/log.hpp"

namespace vesk::test {
namespace fs = std::filesystem;
namespace {

// The environment variable that carries the path of programs.log, the file programCalls() reads
// back.
constexpr const char* PROGRAM_LOG = "VESK_TEST_UPDATE_LOG";

fs::path signerFile(const fs::path& folder) { return folder / "Contents/_CodeSignature/signer"; }

// check() compares this text as a whole, so a requirement that differs by even one space is not
// satisfied.
std::string requirementFor(const FakeSignatures::Signer& signer) {
  return "anchor apple generic and identifier \"" + signer.identifier + "\" and certificate leaf[subject.OU] = \"" +
         signer.team + "\"";
}

}  // namespace

// The signer travels with the folder when it is copied or moved, and changing other files in the
// folder doesn't affect it.
void FakeSignatures::signFolder(const fs::path& path, const Signer& signer) {
  UpdateFixture::write(signerFile(path), signer.identifier + "\n" + signer.team + "\n");
}

void FakeSignatures::signBytes(const std::string& bytes, const Signer& signer) {
  std::lock_guard guard(mutex_);
  // Signing the same bytes again replaces the signer. A file with even one changed byte has
  // another hash and counts as unsigned.
  files_[Sha256::hex(bytes)] = signer;
}

// A missing path, or one that is neither a folder nor a regular file, has no signer.
std::optional<FakeSignatures::Signer> FakeSignatures::signerOf(const fs::path& path) const {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    std::optional<std::string> text = readFile(signerFile(path));
    if (!text) return std::nullopt;
    std::istringstream lines(*text);
    Signer signer;
    std::getline(lines, signer.identifier);
    std::getline(lines, signer.team);
    return signer;
  }
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  std::optional<std::string> bytes = readFile(path);
  if (!bytes) return std::nullopt;
  // Reading and hashing are done before the lock is taken, which guards just the lookup.
  std::lock_guard guard(mutex_);
  auto found = files_.find(Sha256::hex(*bytes));
  if (found == files_.end()) return std::nullopt;
  return found->second;
}

bool FakeSignatures::isCode(const fs::path& path) const { return signerOf(path).has_value(); }

bool FakeSignatures::isRequirement(const std::string& text) const { return text.rfind("anchor apple generic", 0) == 0; }

CodeSigning::Validity FakeSignatures::check(const fs::path& path, const std::string& requirement,
                                            std::uint32_t flags) const {
  {
    // The flags are recorded whatever the outcome, so flags() lists failed checks too. The lock
    // ends with this block because signerOf() takes the same mutex for files.
    std::lock_guard guard(mutex_);
    flags_.push_back(flags);
  }
  std::optional<Signer> signer = signerOf(path);
  if (!signer) return {-67062, "code object is not signed at all"};
  if (requirementFor(*signer) != requirement) {
    return {-67050, "code failed to satisfy specified code requirement(s)"};
  }
  return {};
}

std::vector<std::uint32_t> FakeSignatures::flags() const {
  std::lock_guard guard(mutex_);
  return flags_;
}

UpdateFixture::UpdateFixture() {
  fs::create_directories(tmp());
  // The old value is copied before setenv, which may overwrite the text getenv points to. No value
  // means that TMPDIR was unset, and the destructor then unsets it again instead of leaving it
  // empty.
  if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
  ::setenv("TMPDIR", tmp().c_str(), 1);
  ::setenv(PROGRAM_LOG, (home() / "programs.log").c_str(), 1);
  homeScope_.emplace(home());
  logged_.emplace(logFile());
}

UpdateFixture::~UpdateFixture() {
  // Undone in the reverse order of the constructor, so the log scope ends while the home scope is
  // still in force.
  logged_.reset();
  homeScope_.reset();
  ::unsetenv(PROGRAM_LOG);
  if (oldTmp_) {
    ::setenv("TMPDIR", oldTmp_->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

// The time stamp with its trailing space is 10 + 1 + 8 + 1 = 20 characters. Lines no longer than
// that are kept whole, and a log that can't be read gives no lines.
std::vector<std::string> UpdateFixture::logLines() const {
  std::vector<std::string> lines;
  std::istringstream text(readFile(logFile()).value_or(""));
  for (std::string line; std::getline(text, line);) {
    // "yyyy-MM-dd HH:mm:ss " comes first.
    lines.push_back(line.size() > 20 ? line.substr(20) : line);
  }
  return lines;
}

std::vector<std::string> UpdateFixture::programCalls() const {
  std::vector<std::string> lines;
  std::istringstream text(readFile(home() / "programs.log").value_or(""));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> UpdateFixture::programCalls(const std::string& program) const {
  std::vector<std::string> matching;
  for (const std::string& line : programCalls()) {
    // The added space makes the name match as a whole word: "tar" finds "tar -cf x" but not
    // "tarball x". A line holding just the name is not matched.
    if (line.rfind(program + " ", 0) == 0) matching.push_back(line);
  }
  return matching;
}

void UpdateFixture::clearProgramCalls() const {
  std::error_code ignored;
  fs::remove(home() / "programs.log", ignored);
}

// Fields left unset in the spec are left out of Info.plist, and without a signer the bundle is
// unsigned, so a test can build incomplete apps too.
void UpdateFixture::makeApp(const fs::path& path, const AppSpec& spec) {
  PlistDict info;
  if (spec.identifier) info.insert_or_assign("CFBundleIdentifier", *spec.identifier);
  if (spec.version) info.insert_or_assign("CFBundleShortVersionString", *spec.version);
  if (spec.source) info.insert_or_assign("VeskSource", *spec.source);
  if (spec.minimum) info.insert_or_assign("LSMinimumSystemVersion", *spec.minimum);
  info.insert_or_assign("CFBundleExecutable", "Vesk");
  write(path / "Contents/Info.plist", plistXML(info));
  write(path / "Contents/MacOS/Vesk", "#!/bin/sh\nexit 0\n");
  fs::permissions(path / "Contents/MacOS/Vesk", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  write(path / "Contents/v", spec.marker);
  if (spec.signer) FakeSignatures::signFolder(path, *spec.signer);
}

fs::path UpdateFixture::makeImageFolder(const fs::path& path, const std::optional<AppSpec>& app) {
  fs::create_directories(path);
  if (app) makeApp(path / "Vesk.app", *app);
  // The image is signed apart from the app in it, under the bundle identifier with ".dmg" added.
  // Without an app, the folder holds only this signature.
  FakeSignatures::signFolder(path, {std::string(BUNDLE_ID) + ".dmg", TEAM_ID});
  return path;
}

// A tar archive plays the disk image here. The serial number keeps the folder and archive of each
// call apart: image-1 and image-1.tar, then image-2 and image-2.tar.
std::string UpdateFixture::makeImageBytes(const std::optional<AppSpec>& app) {
  static int serial = 0;
  const fs::path folder = home() / ("image-" + std::to_string(++serial));
  fs::create_directories(folder);
  if (app) makeApp(folder / "Vesk.app", *app);
  const fs::path archive = home() / ("image-" + std::to_string(serial) + ".tar");
  // With -C and "." the entries are stored relative to the folder, so unpacking puts Vesk.app
  // directly in the target.
  ProcessResult made = runProcess("/usr/bin/tar", {"-cf", archive.string(), "-C", folder.string(), "."});
  if (made.status != 0) throw std::runtime_error("tar failed: " + made.output);
  std::string bytes = readFile(archive).value();
  signatures->signBytes(bytes, {std::string(BUNDLE_ID) + ".dmg", TEAM_ID});
  return bytes;
}

// The marker text tells a file that can't be read from an empty one, which gives an empty string.
std::string UpdateFixture::read(const fs::path& path) { return readFile(path).value_or("<missing>"); }

// Creates missing parent folders and replaces any earlier content.
void UpdateFixture::write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

bool setImmutable(const fs::path& path, bool on) {
  // O_NONBLOCK keeps the open from hanging on a named pipe.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // Only the immutable bit changes; the other flags are written back as they were read. The
    // result is false if the file system has no such flags or the process lacks the privilege.
    // While the bit is set the file can't be changed or removed, so a test has to turn it off
    // before cleaning up.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace vesk::test
