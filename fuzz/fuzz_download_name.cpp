// The naming rule of downloads on arbitrary suggested names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "web/download_names.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool isControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string suggested(reinterpret_cast<const char*>(data), size);
  std::string name = vesk::downloadName(suggested);

  // One plain component that neither hides itself nor names a folder.
  check(!name.empty());
  check(name.find('/') == std::string::npos);
  check(name.front() != '.');
  check(name.back() != '.' && name.back() != ' ');
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto byte = static_cast<unsigned char>(name[i]);
    check(!isControl(byte));
    if (byte == 0xC2 && i + 1 < name.size()) check((static_cast<unsigned char>(name[i + 1]) & 0xE0) != 0x80);
  }
  check(vesk::downloadName(name) == name);

  // A taken name gives another one in the same folder.
  const std::filesystem::path folder = "/nonexistent-fuzz-downloads";
  auto next = vesk::freeDownloadPath(folder, name, {folder / name});
  check(next && next->parent_path() == folder && next->filename() != name);
  return 0;
}
