#include "web/download_names.hpp"

#include <algorithm>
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

// The text cut to at most `limit` bytes, back to the start of a character.
std::string cutUTF8(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// "base", then `tail` and the extension, with the base cut so the whole fits.
std::string joined(const std::string& base, const std::string& tail, const std::string& extension, std::size_t limit) {
  std::string after = tail + (extension.empty() ? "" : "." + extension);
  if (after.size() >= limit) return cutUTF8(base + after, limit);
  return cutUTF8(base, limit - after.size()) + after;
}

void split(const std::string& name, std::string& base, std::string& extension) {
  auto dot = name.rfind('.');
  bool hasExtension = dot != std::string::npos && dot > 0;
  base = hasExtension ? name.substr(0, dot) : name;
  extension = hasExtension ? name.substr(dot + 1) : "";
}

}  // namespace

std::string fitName(const std::string& name, std::size_t limit) {
  if (name.size() <= limit) return name;
  std::string base;
  std::string extension;
  split(name, base, extension);
  // An "extension" as long as half the room is no type's: the name is cut as one.
  if (extension.size() + 1 > limit / 2) return cutUTF8(name, limit);
  return joined(base, "", extension, limit);
}

std::string downloadName(const std::string& suggestedFilename) {
  std::string name = suggestedFilename;
  while (!name.empty() && name.back() == '/') name.pop_back();
  auto slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  name = withoutControls(name);
  name.erase(0, name.find_first_not_of('.'));
  auto last = name.find_last_not_of(". ");
  name.erase(last == std::string::npos ? 0 : last + 1);
  return name.empty() ? "download" : fitName(name);
}

std::optional<std::filesystem::path> freeDownloadPath(const std::filesystem::path& folder, const std::string& name,
                                                      const std::set<std::filesystem::path>& reserved) {
  std::filesystem::path destination = folder / name;
  if (!taken(destination, reserved)) return destination;
  std::string base;
  std::string extension;
  split(name, base, extension);
  std::size_t limit = std::max(name.size(), MAX_DOWNLOAD_NAME_BYTES);
  for (int n = 2; n <= MAX_DOWNLOAD_NUMBER; ++n) {
    // A name that fits stays fitting with its number.
    destination = folder / joined(base, " " + std::to_string(n), extension, limit);
    if (!taken(destination, reserved)) return destination;
  }
  return std::nullopt;
}

}  // namespace vesk
