#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::ui {

// Texts that carry data (names, hosts, reasons) are cut, counted and upper-cased
// by the characters a person sees (grapheme clusters), never by bytes, so an
// accent or an emoji is never split. Invalid UTF-8 bytes count as one
// character each.

std::vector<std::string_view> characters(std::string_view text);
std::size_t characterCount(std::string_view text);
std::string prefixCharacters(std::string_view text, std::size_t count);

// Full Unicode upper case ("straße" becomes "STRASSE").
std::string uppercased(std::string_view text);
// The first character upper-cased, the rest unchanged.
std::string capitalizedFirst(std::string_view text);

}  // namespace vesk::ui
