/*
 * Decides from the server's answer whether an offered build should be taken, and puts the
 * updater's phase into words. shouldUpdate() goes through a row of refusals and ends in
 * compareVersions(), which turns both texts into numbers with versionNumbers() and compares them
 * place by place. Two visitors give an UpdatePhase its menu line and the text that operator<<
 * prints. Nothing is kept between calls: results come from the arguments, the system's version and
 * the bundle's own information.
 */
#include "core/update_policy.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

#include "base/bundle.hpp"
#include "base/system.hpp"
#include "platform/ui/characters.hpp"

namespace vesk {
namespace {

// Splits at the dots and reads each piece as a whole number. "1.4b.2" gives {1, 0, 2}, because
// from_chars stops at the "b"; a piece too large for 64 bits becomes 0 as well. "1..2" gives {1,
// 2}, and an empty text gives no numbers.
std::vector<std::int64_t> versionNumbers(const std::string& text) {
  std::vector<std::int64_t> numbers;
  std::size_t start = 0;
  // With `<=` a text that ends in a dot still gets its last, empty piece; after the final piece
  // `start` is one past the size and the loop ends.
  while (start <= text.size()) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string::npos) dot = text.size();
    std::string_view piece(text.data() + start, dot - start);
    start = dot + 1;
    if (piece.empty()) continue;
    // One sign at most: "+5" is 5, "-5" is -5, "+-5" is no number.
    bool plus = piece.front() == '+';
    // from_chars reads a leading minus but no plus, so the plus is taken off by hand.
    if (plus) piece.remove_prefix(1);
    std::int64_t number = 0;
    const char* end = piece.data() + piece.size();
    auto [stop, error] = std::from_chars(piece.data(), end, number);
    bool whole = !piece.empty() && error == std::errc() && stop == end && piece.front() != '+' &&
                 !(plus && piece.front() == '-');
    numbers.push_back(whole ? number : 0);
  }
  return numbers;
}

// A build identifier becomes part of a file name in the update cache, so only
// a plain 16-character name of letters, digits, "_" and "-" is ever taken.
bool isPlainBuildName(const std::string& build) {
  return build.size() == 16 && std::all_of(build.begin(), build.end(), [](unsigned char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
         });
}

struct MenuLineOf {
  std::optional<std::string> operator()(const update_phase::Idle&) const { return std::nullopt; }
  std::optional<std::string> operator()(const update_phase::Checking&) const {
    return std::string("Checking for updates\u2026");
  }
  std::optional<std::string> operator()(const update_phase::Current&) const { return std::nullopt; }
  std::optional<std::string> operator()(const update_phase::Downloading& p) const {
    return "Downloading Vesk " + p.version + "\u2026";
  }
  std::optional<std::string> operator()(const update_phase::Ready& p) const {
    return "Restart to update to Vesk " + p.version;
  }
  std::optional<std::string> operator()(const update_phase::Manual& p) const {
    return "Vesk " + p.version + " is out: download it\u2026";
  }
  std::optional<std::string> operator()(const update_phase::Failed& p) const { return "Couldn't update: " + p.message; }
};

struct NameOf {
  std::string operator()(const update_phase::Idle&) const { return "idle"; }
  std::string operator()(const update_phase::Checking&) const { return "checking"; }
  std::string operator()(const update_phase::Current&) const { return "current"; }
  std::string operator()(const update_phase::Downloading& p) const { return "downloading(" + p.version + ")"; }
  std::string operator()(const update_phase::Ready& p) const { return "ready(" + p.version + ")"; }
  std::string operator()(const update_phase::Manual& p) const { return "manual(" + p.version + ")"; }
  std::string operator()(const update_phase::Failed& p) const { return "failed(" + p.message + ")"; }
};

}  // namespace

// The identifier is put between quotes unescaped, so it must hold no quote mark. The Apple anchor
// matters as much as the team: without it, a certificate from anywhere could carry the same OU.
std::string signingRequirement(const std::string& identifier) {
  return "anchor apple generic and identifier \"" + identifier + "\" and certificate leaf[subject.OU] = \"" + TEAM_ID +
         "\"";
}

std::optional<std::string> UpdatePhase::menuLine() const { return visit(MenuLineOf{}); }

std::ostream& operator<<(std::ostream& out, const UpdatePhase& phase) { return out << phase.visit(NameOf{}); }

// The shorter list is padded with 0, so "1.2" equals "1.2.0". Pieces compare as numbers, not text:
// "1.10" against "1.9" gives 1, as 10 is more than 9.
int compareVersions(const std::string& a, const std::string& b) {
  std::vector<std::int64_t> left = versionNumbers(a);
  std::vector<std::int64_t> right = versionNumbers(b);
  std::size_t count = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < count; ++i) {
    std::int64_t x = i < left.size() ? left[i] : 0;
    std::int64_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

std::string macOSVersion() {
  OSVersion v = operatingSystemVersion();
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::optional<std::string> appSource() { return infoValue("VeskSource"); }

// A true answer promises that version, source, build, SHA-256 and size are present, and
// Updater::answered() relies on it when it reads the version. The URL is not looked at here; the
// download checks it.
bool shouldUpdate(const MacAppInfo& info, const std::string& version, const std::optional<std::string>& source,
                  const std::string& macOS) {
  if (!info.available) return false;
  if (info.name != "Vesk.dmg") return false;
  if (!info.version) return false;
  if (!info.source) return false;
  if (!source || source->empty()) return false;
  if (*info.source == *source) return false;
  if (!isPlainBuildName(info.build.value_or(""))) return false;
  // Only the length is tested; a digest of other characters fails later, when it is compared with
  // the file's.
  if (ui::characterCount(info.sha256.value_or("")) != 64) return false;
  if (!info.size || *info.size < 1) return false;
  if (info.min_macos && compareVersions(*info.min_macos, macOS) == 1) return false;
  // Equal versions pass, because the sources are known to differ by now: another build of 1.4
  // replaces a running 1.4, while 1.3.9 does not.
  return compareVersions(*info.version, version) >= 0;
}

}  // namespace vesk
