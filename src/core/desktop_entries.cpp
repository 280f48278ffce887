#include "core/desktop_entries.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/errors.hpp"
#include "base/key_file.hpp"
#include "base/utf8.hpp"
#include "foundation/constants.hpp"

namespace vesk::Installer {
namespace fs = std::filesystem;
namespace {

constexpr const char* ENTRY_GROUP = "Desktop Entry";
constexpr const char* DEFAULTS_GROUP = "Default Applications";
constexpr const char* ADDED_GROUP = "Added Associations";
const std::string HANDLED_TYPE = std::string("x-scheme-handler/") + SIGNIN_SCHEME;

std::string entryName() { return std::string(APP_LABEL) + ".desktop"; }

// The program as the entry's Exec carries it. It is quoted only when it holds one
// of the format's reserved characters: the generic launchers (xdg-open without a
// desktop it knows) take Exec's first word as written, so a plain path stays bare.
// Inside quotes a backslash goes before the four characters that keep a meaning
// there; "%" is doubled everywhere, as field codes are read inside quotes too. The
// key file's own escapes (backslash, newline, tab) come on top when the value is
// stored. What the format cannot carry at all throws: bytes that are not UTF-8,
// other control characters, and "=", which a program's path may not hold.
std::string execProgram(const std::string& path) {
  if (!isValidUTF8(path)) throw Error("the program's path is not UTF-8, which a desktop entry can't carry");
  static constexpr std::string_view reserved = " \t\n\r\"'\\><~|&;$*?#()`";
  bool quote = false;
  std::string body;
  for (char c : path) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && c != '\t' && c != '\r') || byte == 0x7f || c == '=') {
      throw Error("the path " + path + " can't be written in a desktop entry");
    }
    if (reserved.find(c) != std::string_view::npos) quote = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') body += '\\';
    if (c == '%') body += '%';
    body += c;
  }
  return quote ? "\"" + body + "\"" : body;
}

void createFolders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw SystemError(ec.value(), "couldn't create " + folder.string());
}

void writeEntry(const fs::path& path, const std::vector<std::pair<const char*, std::string>>& keys) {
  KeyFile file;
  for (const auto& [key, value] : keys) file.setString(ENTRY_GROUP, key, value);
  createFolders(path.parent_path());
  writeFileAtomically(path, file.text());
}

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// mimeapps.list is often a link into the person's own dotfiles: it is written
// through to the file the link ends at. A link that leads nowhere (or round in a
// loop) gives nothing: it is left as it is, never replaced by a file of ours.
std::optional<fs::path> associationsFile(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
  fs::path target = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return target;
}

// The associations file as it stands, with the mode it is written back with (a
// read-only or private file stays so), or an empty 0644 one when there is none.
// Nothing when something else stands there (a folder, a pipe, a device, a file
// past the bound of the home's files, text that is no key file): that is never
// read further nor overwritten.
struct Associations {
  KeyFile file;
  mode_t mode = 0644;
};

std::optional<Associations> loadAssociations(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return Associations{};
  if (ec) return std::nullopt;
  std::optional<KeyFile> file = KeyFile::load(path);
  if (!file) return std::nullopt;
  return Associations{std::move(*file), static_cast<mode_t>(status.permissions() & fs::perms::mask)};
}

std::vector<std::string> handlers(const KeyFile& file, const char* group) {
  return file.stringList(group, HANDLED_TYPE);
}

// An emptied list goes with its group when nothing else is left there.
void setHandlers(KeyFile& file, const char* group, const std::vector<std::string>& list) {
  if (list.empty()) {
    // The key has to go first, or the group would not look empty in the next test.
    file.removeKey(group, HANDLED_TYPE);
    if (file.keys(group).empty()) file.removeGroup(group);
    return;
  }
  file.setStringList(group, HANDLED_TYPE, list);
}

std::vector<std::string> without(std::vector<std::string> list, const std::string& name) {
  list.erase(std::remove(list.begin(), list.end(), name), list.end());
  return list;
}

}  // namespace

fs::path autostartEntry(const Paths& paths) { return paths.home / ".config" / "autostart" / entryName(); }
fs::path applicationEntry(const Paths& paths) { return paths.home / ".local" / "share" / "applications" / entryName(); }
fs::path mimeApps(const Paths& paths) { return paths.home / ".config" / "mimeapps.list"; }

std::string desktopExec(const std::string& program, const std::vector<std::string>& arguments) {
  std::error_code ec;
  fs::path absolute = fs::absolute(program, ec);
  std::string exec = execProgram(ec ? program : absolute.lexically_normal().string());
  for (const auto& argument : arguments) exec += " " + argument;
  return exec;
}

void writeAutostartEntry(const Paths& paths, const std::string& executable) {
  writeEntry(autostartEntry(paths), {
                                        {"Type", "Application"},
                                        {"Name", "Vesk"},
                                        {"Exec", desktopExec(executable, {"--background"})},
                                        {"Terminal", "false"},
                                    });
}

void removeAutostartEntry(const Paths& paths) { removeQuietly(autostartEntry(paths)); }

void installApplicationEntry(const Paths& paths, const std::string& executable) {
  writeEntry(applicationEntry(paths), {
                                          {"Type", "Application"},
                                          {"Name", "Vesk"},
                                          {"Exec", desktopExec(executable, {"%u"})},
                                          {"Terminal", "false"},
                                          {"Categories", "Network;"},
                                          {"MimeType", HANDLED_TYPE + ";"},
                                      });

  std::optional<fs::path> list = associationsFile(mimeApps(paths));
  if (!list) {
    throw Error(mimeApps(paths).string() + " is a link to nothing, so vesk links were not handed to Vesk");
  }
  std::optional<Associations> associations = loadAssociations(*list);
  if (!associations) {
    throw Error("couldn't read " + list->string() + " as a plain key file, so vesk links were not handed to Vesk");
  }
  KeyFile& file = associations->file;
  setHandlers(file, DEFAULTS_GROUP, {entryName()});
  std::vector<std::string> added = without(handlers(file, ADDED_GROUP), entryName());
  added.insert(added.begin(), entryName());
  setHandlers(file, ADDED_GROUP, added);
  createFolders(list->parent_path());
  writeFileAtomically(*list, file.text(), associations->mode);
}

void removeApplicationEntry(const Paths& paths) {
  removeQuietly(applicationEntry(paths));
  std::optional<fs::path> list = associationsFile(mimeApps(paths));
  std::error_code ec;
  if (!list || !fs::exists(fs::symlink_status(*list, ec))) return;
  std::optional<Associations> associations = loadAssociations(*list);
  if (!associations) return;
  bool changed = false;
  for (const char* group : {DEFAULTS_GROUP, ADDED_GROUP}) {
    std::vector<std::string> before = handlers(associations->file, group);
    std::vector<std::string> after = without(before, entryName());
    if (after == before) continue;
    setHandlers(associations->file, group, after);
    changed = true;
  }
  if (!changed) return;
  try {
    writeFileAtomically(*list, associations->file.text(), associations->mode);
  } catch (const std::exception&) {
  }
}

}  // namespace vesk::Installer
