#pragma once

#include <string_view>

namespace vesk {

// Whether `bytes` are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// `text` without Unicode white space and line breaks at either end (tab, line
// feed, carriage return, space, no-break space, the Zs spaces, U+2028, U+2029).
std::string_view trimWhitespaceAndNewlines(std::string_view text);

}  // namespace vesk
