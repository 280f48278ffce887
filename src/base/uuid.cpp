/*
 * Makes random UUID text with libuuid.
 */
#include "base/uuid.hpp"

#include <uuid/uuid.h>

namespace vesk {

std::string randomUUID() {
  uuid_t bytes;
  uuid_generate_random(bytes);
  // 36 characters and the closing NUL.
  char text[37];
  uuid_unparse_upper(bytes, text);
  return text;
}

}  // namespace vesk
