/*
 * Answers questions about the machine and its user: the version to report, folders, machine id and
 * host name. Lookups that find nothing give an empty value or nullopt instead of throwing. The
 * only state kept here is the home override, which fileManagerHome() consults first, under
 * homeLock.
 */
#include "base/system.hpp"

#include "base/utf8.hpp"

#include <glib.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "base/atomic_file.hpp"

#ifndef VESK_MACOS_VERSION
#define VESK_MACOS_VERSION "14.0.0"
#endif

namespace vesk {
namespace {

std::mutex homeLock;
std::optional<std::filesystem::path> homeOverride;

// The whole piece must be digits: "14" gives 14, but "14b", an empty piece or a number too big for
// int gives 0.
int leadingNumber(const std::string& piece) {
  int value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return 0;
    // Tested before multiplying, because signed overflow is undefined.
    if (value > (INT_MAX - (c - '0')) / 10) return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

OSVersion parseOSVersion(const std::string& text) {
  std::vector<int> numbers;
  std::stringstream in(text);
  std::string piece;
  while (numbers.size() < 3 && std::getline(in, piece, '.')) numbers.push_back(leadingNumber(piece));
  // Pads short versions: "14.2" becomes {14, 2, 0}.
  numbers.resize(3, 0);
  return {numbers[0], numbers[1], numbers[2]};
}

OSVersion operatingSystemVersion() { return parseOSVersion(VESK_MACOS_VERSION); }

std::filesystem::path passwordDatabaseHome() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 for no fixed limit; the size is only a first guess, doubled below while
  // ERANGE says it is too small.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (!found || !found->pw_dir || !*found->pw_dir) return {};
  return found->pw_dir;
}

std::filesystem::path fileManagerHome() {
  {
    std::lock_guard lock(homeLock);
    if (homeOverride) return *homeOverride;
  }
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  return passwordDatabaseHome();
}

std::optional<std::filesystem::path> userDownloadsFolder() {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!folder || !*folder) return std::nullopt;
  return std::filesystem::path(folder);
}

std::optional<std::string> platformUUID(const std::filesystem::path& file) {
  auto content = readFile(file);
  if (!content) return std::nullopt;
  // Without a newline, find gives npos and substr takes the whole content.
  std::string id = std::string(trimWhitespaceAndNewlines(content->substr(0, content->find('\n'))));
  if (id.empty()) return std::nullopt;
  return id;
}

std::string processHostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is held back, so the zeroed array stays terminated even if the name is cut.
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::optional<std::string> computerName() {
  std::string name = processHostName();
  if (name.empty()) return std::nullopt;
  return name;
}

namespace testing_only {

ScopedFileManagerHome::ScopedFileManagerHome(std::filesystem::path home)
    : override_(homeOverride, std::move(home), homeLock) {}

}  // namespace testing_only

}  // namespace vesk
