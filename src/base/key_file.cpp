#include "base/key_file.hpp"

#include <glib.h>

#include "base/regular_file.hpp"

namespace vesk {
namespace {

// Takes a list GLib handed over and frees it.
std::vector<std::string> taken(gchar** list) {
  // A null list, GLib's answer for a missing key or group, skips the loop and gives an empty
  // vector; g_strfreev accepts null too.
  std::vector<std::string> out;
  for (gchar** item = list; item && *item; ++item) out.emplace_back(*item);
  g_strfreev(list);
  return out;
}

}  // namespace

// Sole owner of the GKeyFile; copying is deleted because two owners would free it twice.
struct KeyFile::State {
  State() : file(g_key_file_new()) {}
  ~State() { g_key_file_free(file); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  GKeyFile* file;
};

KeyFile::KeyFile() : state_(std::make_unique<State>()) {}
// Defaulted here, where State is complete, since unique_ptr needs its destructor. A moved-from
// KeyFile holds no state and may only be destroyed or assigned to.
KeyFile::~KeyFile() = default;
KeyFile::KeyFile(KeyFile&&) noexcept = default;
KeyFile& KeyFile::operator=(KeyFile&&) noexcept = default;

std::optional<KeyFile> KeyFile::load(const std::filesystem::path& path) {
  std::optional<std::string> text = readRegularFile(path);
  if (!text) return std::nullopt;
  KeyFile loaded;
  GError* error = nullptr;
  auto flags = static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
  if (!g_key_file_load_from_data(loaded.state_->file, text->data(), text->size(), flags, &error)) {
    g_clear_error(&error);
    return std::nullopt;
  }
  return loaded;
}

void KeyFile::setString(const std::string& group, const std::string& key, const std::string& value) {
  // Escaped here rather than by GLib, which leaves a tab after the first character
  // bare: desktop entries allow no control character in a value, only its escape.
  std::string escaped;
  for (char c : value) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  if (!escaped.empty() && escaped[0] == ' ') escaped.replace(0, 1, "\\s");
  g_key_file_set_value(state_->file, group.c_str(), key.c_str(), escaped.c_str());
}

std::vector<std::string> KeyFile::stringList(const std::string& group, const std::string& key) const {
  return taken(g_key_file_get_string_list(state_->file, group.c_str(), key.c_str(), nullptr, nullptr));
}

void KeyFile::setStringList(const std::string& group, const std::string& key, const std::vector<std::string>& list) {
  // These pointers borrow from list, which outlives the call. {"a", "b"} is stored as "a;b;".
  std::vector<const gchar*> items;
  for (const auto& item : list) items.push_back(item.c_str());
  g_key_file_set_string_list(state_->file, group.c_str(), key.c_str(), items.data(), items.size());
}

std::vector<std::string> KeyFile::keys(const std::string& group) const {
  return taken(g_key_file_get_keys(state_->file, group.c_str(), nullptr, nullptr));
}

void KeyFile::removeKey(const std::string& group, const std::string& key) {
  g_key_file_remove_key(state_->file, group.c_str(), key.c_str(), nullptr);
}

void KeyFile::removeGroup(const std::string& group) { g_key_file_remove_group(state_->file, group.c_str(), nullptr); }

std::string KeyFile::text() const {
  gsize length = 0;
  gchar* data = g_key_file_to_data(state_->file, &length, nullptr);
  std::string out(data ? data : "", data ? length : 0);
  g_free(data);
  return out;
}

}  // namespace vesk
