#pragma once

#include <string>

namespace vesk {

// The text as a script string literal, double quotes included. Every "/" is escaped,
// so the literal never holds "</" and can stand inside an HTML script element, and
// so are U+2028 and U+2029, which end a line in older script engines; a text that
// cannot be written (not UTF-8) gives the empty literal.
std::string jsString(const std::string& text);

}  // namespace vesk
