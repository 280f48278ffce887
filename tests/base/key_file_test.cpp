/*
 * Builds key files in memory, writes their text to a scratch folder and loads them again, so
 * escaping is judged by what a reader gets back. Edits are checked on the text itself, and what
 * cannot be read must load as nothing.
 */
#include "base/key_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_home.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;

std::optional<KeyFile> reread(const KeyFile& file, const fs::path& folder) {
  fs::path path = folder / "file.desktop";
  // The stream is a temporary, closed at the end of this statement, so the text is on disk before
  // load opens the path.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << file.text();
  return KeyFile::load(path);
}

TEST(KeyFile, ListsAndValuesThatNeedEscapesComeBackAsWritten) {
  test::ScratchHome home;
  // The first item contains the list separator itself, and the empty last one must not vanish.
  const std::vector<std::string> list = {"a;b.desktop", "with space", "back\\slash", "line\nbreak", "\ttab", ""};
  KeyFile file;
  file.setStringList("Added Associations", "x-scheme-handler/vesk", list);
  file.setString("Desktop Entry", "Exec", "\"/opt/a b/Vesk\" %u\n\\");
  std::optional<KeyFile> back = reread(file, home.path());
  ASSERT_TRUE(back) << file.text();
  EXPECT_EQ(back->stringList("Added Associations", "x-scheme-handler/vesk"), list) << file.text();
  EXPECT_EQ(back->keys("Desktop Entry"), std::vector<std::string>{"Exec"});
}

TEST(KeyFile, KeysKeepTheirOrderAndMissingOnesAreNoError) {
  KeyFile file;
  for (const char* key : {"Type", "Name", "Exec"}) file.setString("Desktop Entry", key, "x");
  EXPECT_EQ(file.keys("Desktop Entry"), (std::vector<std::string>{"Type", "Name", "Exec"}));
  EXPECT_TRUE(file.keys("Nowhere").empty());
  EXPECT_TRUE(file.stringList("Desktop Entry", "Missing").empty());
  // Removing what is absent changes nothing; of these calls just the removal of Name shows in the
  // text.
  file.removeKey("Nowhere", "Type");
  file.removeKey("Desktop Entry", "Missing");
  file.removeGroup("Nowhere");
  file.removeKey("Desktop Entry", "Name");
  EXPECT_EQ(file.text(), "[Desktop Entry]\nType=x\nExec=x\n");
  file.removeGroup("Desktop Entry");
  EXPECT_EQ(file.text(), "");
}

TEST(KeyFile, WhatIsNoKeyFileDoesNotLoad) {
  test::ScratchHome home;
  std::ofstream(home.path() / "damaged") << "this is not [a key file\n\xff\xfe";
  EXPECT_FALSE(KeyFile::load(home.path() / "damaged"));
  EXPECT_FALSE(KeyFile::load(home.path() / "missing"));
  EXPECT_FALSE(KeyFile::load(home.path())) << "a folder";
}

}  // namespace
}  // namespace vesk
