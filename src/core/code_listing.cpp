#include "core/code_listing.hpp"

#include <map>
#include <set>
#include <variant>
#include <vector>

#include "base/utf8.hpp"

namespace vesk::Installer {
namespace {

const std::string UNEXPECTED = "the worker's code holds an unexpected file: ";
const std::string NOT_TEXT = "the worker's code holds a file name that isn't UTF-8 text";

using Pieces = std::vector<std::string>;

struct Entry {
  char type = '?';                    // the first letter of the mode: '-', 'd', 'l', 'h', ...
  std::optional<std::uint64_t> size;  // absent when not a plain number (a device's numbers)
  std::string name;                   // as listed, a leading "./" dropped once
  std::optional<std::string> target;  // what a link points to, or the file a hard link shares
};

std::string_view skipSpaces(std::string_view text) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  return text;
}

std::string_view takeWord(std::string_view& text) {
  text = skipSpaces(text);
  std::size_t end = text.find(' ');
  if (end == std::string_view::npos) end = text.size();
  std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

// A decimal number; one too large for 64 bits counts as the largest.
std::optional<std::uint64_t> number(std::string_view word) {
  if (word.empty()) return std::nullopt;
  constexpr std::uint64_t LARGEST = UINT64_MAX;
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    value = value > (LARGEST - digit) / 10 ? LARGEST : value * 10 + digit;
  }
  return value;
}

// Reads one C-quoted string from the start of `text` and consumes it.
std::optional<std::string> unquote(std::string_view& text) {
  if (!text.starts_with('"')) return std::nullopt;
  std::string out;
  std::size_t i = 1;
  while (i < text.size() && text[i] != '"') {
    char c = text[i++];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i == text.size()) return std::nullopt;
    char e = text[i++];
    if (e >= '0' && e <= '7') {
      int value = e - '0';
      for (int digits = 1; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++digits) {
        value = value * 8 + (text[i++] - '0');
      }
      if (value > 0xff) return std::nullopt;
      out += static_cast<char>(value);
      continue;
    }
    static constexpr std::string_view ESCAPES = "\\\\\"\"a\ab\bf\fn\nr\rt\tv\v??";
    std::size_t at = 0;
    while (at < ESCAPES.size() && ESCAPES[at] != e) at += 2;
    if (at == ESCAPES.size()) return std::nullopt;
    out += ESCAPES[at + 1];
  }
  if (i == text.size()) return std::nullopt;
  text.remove_prefix(i + 1);
  return out;
}

std::string dropLeadingDot(std::string name) { return name.starts_with("./") ? name.substr(2) : name; }

// mode owner/group size date time "name", then ` -> "target"` for a link or
// ` link to "target"` for a hard link.
std::optional<Entry> parseLine(std::string_view line) {
  Entry entry;
  std::string_view rest = line;
  std::string_view mode = takeWord(rest);
  if (mode.size() != 10) return std::nullopt;
  entry.type = mode[0];
  if (takeWord(rest).empty()) return std::nullopt;  // owner and group
  entry.size = number(takeWord(rest));
  std::size_t quote = rest.find('"');
  if (quote == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(quote);
  std::optional<std::string> name = unquote(rest);
  if (!name) return std::nullopt;
  entry.name = dropLeadingDot(*name);
  const std::string_view arrow = entry.type == 'l' ? " -> " : entry.type == 'h' ? " link to " : "";
  if (arrow.empty()) return rest.empty() ? std::optional(entry) : std::nullopt;
  if (!rest.starts_with(arrow)) return std::nullopt;
  rest.remove_prefix(arrow.size());
  entry.target = unquote(rest);
  if (!entry.target || !rest.empty()) return std::nullopt;
  return entry;
}

// The pieces of a relative path, without empty and "." pieces.
Pieces piecesOf(std::string_view path) {
  Pieces pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view piece = path.substr(start, end - start);
    if (!piece.empty() && piece != ".") pieces.emplace_back(piece);
    start = end + 1;
  }
  return pieces;
}

std::string joined(const Pieces& pieces) {
  std::string path;
  for (const auto& piece : pieces) path += (path.empty() ? "" : "/") + piece;
  return path;
}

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

class Checker {
 public:
  explicit Checker(const std::vector<std::variant<Entry, std::string>>& lines) {
    for (const auto& line : lines) {
      const Entry* entry = std::get_if<Entry>(&line);
      if (entry && entry->type == 'l') links_.insert(joined(piecesOf(entry->name)));
    }
  }

  std::optional<std::string> check(const Entry& entry) {
    if (!isValidUTF8(entry.name) || (entry.target && !isValidUTF8(*entry.target))) return NOT_TEXT;
    if (!allowedEntry(entry.name) || beneathALink(piecesOf(entry.name))) return UNEXPECTED + entry.name;
    std::string path = joined(piecesOf(entry.name));
    if (path.empty() && entry.type != 'd') return UNEXPECTED + entry.name;  // the top can only be a folder
    // tar leaves the last entry of a name on disk, so a name listed again could
    // turn what was judged into something else (a file into a link a hard link then
    // copies). Only a folder may come again, as a folder, which changes nothing.
    if (auto [at, added] = kinds_.emplace(path, entry.type); !added && (at->second != 'd' || entry.type != 'd')) {
      return UNEXPECTED + entry.name;
    }
    switch (entry.type) {
      case 'd': return std::nullopt;
      case 'l':
        if (!leadsInside(entry)) return UNEXPECTED + entry.name;
        return std::nullopt;
      case 'h':
        // A hard link to a link would carry that link's relative target to another folder.
        if (!files_.contains(joined(piecesOf(dropLeadingDot(*entry.target))))) return UNEXPECTED + entry.name;
        files_.insert(path);
        return std::nullopt;
      case '-':
        if (!entry.size) return UNEXPECTED + entry.name;
        if (*entry.size > MAX_CODE_SIZE - total_) return CODE_TOO_LARGE;
        total_ += *entry.size;
        files_.insert(path);
        return std::nullopt;
      default:  // devices, named pipes, and the rest
        return UNEXPECTED + entry.name;
    }
  }

 private:
  bool beneathALink(const Pieces& pieces) const {
    Pieces prefix;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
      prefix.push_back(pieces[i]);
      if (links_.contains(joined(prefix))) return true;
    }
    return false;
  }

  // A relative target whose ".." pieces all come first, so they climb real folders
  // only, landing under scripts or assets. Going down through another link is safe,
  // as that link leads inside too.
  bool leadsInside(const Entry& link) const {
    const std::string& target = *link.target;
    if (target.empty() || target.starts_with('/')) return false;
    Pieces resolved = piecesOf(link.name);
    resolved.pop_back();
    bool descending = false;
    for (const auto& piece : piecesOf(target)) {
      if (piece != "..") {
        descending = true;
        resolved.push_back(piece);
        continue;
      }
      if (descending || resolved.empty()) return false;
      resolved.pop_back();
    }
    return !resolved.empty() && allowedEntry(joined(resolved));
  }

  std::set<std::string> links_;
  std::set<std::string> files_;
  std::map<std::string, char> kinds_;  // each name listed so far, with the type it was listed as
  std::uint64_t total_ = 0;
};

}  // namespace

std::optional<std::string> codeRefusal(std::string_view listing) {
  std::vector<std::variant<Entry, std::string>> lines;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    if (auto entry = parseLine(line)) {
      lines.emplace_back(std::move(*entry));
    } else {
      lines.emplace_back(std::string(line));
    }
  }
  Checker checker(lines);
  for (const auto& line : lines) {
    const Entry* entry = std::get_if<Entry>(&line);
    if (!entry) return UNEXPECTED + std::get<std::string>(line);
    if (auto refusal = checker.check(*entry)) return refusal;
  }
  return std::nullopt;
}

}  // namespace vesk::Installer
