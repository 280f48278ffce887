#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::Installer {

// The most that the worker's files may add up to once unpacked.
constexpr std::uint64_t MAX_CODE_SIZE = std::uint64_t{256} << 20;
inline constexpr const char* CODE_TOO_LARGE = "the worker's code unpacks to more than 256 MiB";

// Why the worker's code may not be installed, read from tar's verbose listing of it
// with C-quoted names (`tar --quoting-style=c -tv`, its standard output alone): the
// whole sentence shown to the person, for the first entry refused; nothing when
// every entry is allowed. Allowed are folders, regular files, hard links to files
// listed before them and symbolic links that lead to scripts or assets, all under
// scripts or assets and none beneath a symbolic link, each name listed once (a
// folder may come again as a folder), with files adding up to at most
// MAX_CODE_SIZE. A line that is not an entry is refused like one.
std::optional<std::string> codeRefusal(std::string_view listing);

}  // namespace vesk::Installer
