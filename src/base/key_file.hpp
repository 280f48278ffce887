#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

// A desktop key file ([Group] headers over key=value lines) held in memory: the
// desktop entries and mimeapps.list are written with it. Values are escaped and
// unescaped the key-file way; lists are ";"-separated.
class KeyFile {
 public:
  KeyFile();
  ~KeyFile();
  KeyFile(KeyFile&&) noexcept;
  KeyFile& operator=(KeyFile&&) noexcept;

  // The key file at `path`, its comments and translations kept so that writing it
  // back loses none of them; nothing when it cannot be parsed as one, or when `path`
  // is not a plain file within the bound of readRegularFile (a link is not followed,
  // and a pipe there never blocks the caller).
  static std::optional<KeyFile> load(const std::filesystem::path& path);

  void setString(const std::string& group, const std::string& key, const std::string& value);
  // The list at `key`, empty when there is none.
  std::vector<std::string> stringList(const std::string& group, const std::string& key) const;
  void setStringList(const std::string& group, const std::string& key, const std::vector<std::string>& list);
  // The keys of `group`, in file order; none for a missing group.
  std::vector<std::string> keys(const std::string& group) const;
  // Removing a missing key or group is no error.
  void removeKey(const std::string& group, const std::string& key);
  void removeGroup(const std::string& group);

  // The whole file as text.
  std::string text() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vesk
