#include "live/web/page_relay.hpp"

#include <dlfcn.h>

#include <system_error>

namespace vesk::live {

// Built and shipped beside the live module (see CMakeLists.txt).
std::filesystem::path relayExtensionFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&relayExtensionFolder), &info) || !info.dli_fname) return {};
  std::filesystem::path folder = std::filesystem::path(info.dli_fname).parent_path() / "web-extension";
  std::error_code ignored;
  return std::filesystem::is_directory(folder, ignored) ? folder : std::filesystem::path();
}

}  // namespace vesk::live
