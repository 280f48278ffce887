/*
 * Turns a suggested file name into a plain one and finds a path for it that nothing occupies.
 * downloadName() cleans the text first; freeDownloadPath() then takes the name as it is and only
 * looks for a free number.
 */
#include "web/download_names.hpp"

#include <system_error>

namespace vesk {
namespace {

bool taken(const std::filesystem::path& path, const std::set<std::filesystem::path>& reserved) {
  if (reserved.contains(path)) return true;
  std::error_code ignored;
  // A dangling link counts as taken too: the file would be written through it.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Control characters: C0, DEL, and C1 (written in UTF-8 as C2 80 to C2 9F).
std::string withoutControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    bool c1 = byte == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80;
    if (byte < 0x20 || byte == 0x7F || c1) {
      out += '_';
      // Skips the second byte, so the pair becomes a single "_".
      if (c1) ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::string downloadName(const std::string& suggestedFilename) {
  std::string name = suggestedFilename;
  while (!name.empty() && name.back() == '/') name.pop_back();
  auto slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  name = withoutControls(name);
  // A name of dots alone finds no other character, and the erase then empties it.
  name.erase(0, name.find_first_not_of('.'));
  auto last = name.find_last_not_of(". ");
  name.erase(last == std::string::npos ? 0 : last + 1);
  return name.empty() ? "download" : name;
}

std::optional<std::filesystem::path> freeDownloadPath(const std::filesystem::path& folder, const std::string& name,
                                                      const std::set<std::filesystem::path>& reserved) {
  std::filesystem::path destination = folder / name;
  if (!taken(destination, reserved)) return destination;
  auto dot = name.rfind('.');
  // A dot in first place starts no extension. "archive.tar.gz" splits at its last dot and becomes
  // "archive.tar 2.gz".
  bool hasExtension = dot != std::string::npos && dot > 0;
  std::string base = hasExtension ? name.substr(0, dot) : name;
  std::string extension = hasExtension ? name.substr(dot + 1) : "";
  for (int n = 2; n <= MAX_DOWNLOAD_NUMBER; ++n) {
    std::string next = base + " " + std::to_string(n);
    if (!extension.empty()) next += "." + extension;
    destination = folder / next;
    if (!taken(destination, reserved)) return destination;
  }
  return std::nullopt;
}

}  // namespace vesk
