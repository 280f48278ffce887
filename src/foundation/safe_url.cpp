/*
 * Refuses a host that is present but empty; an absent one passes.
 */
#include "foundation/safe_url.hpp"

namespace vesk {

std::optional<Url> parseOutsideUrl(std::string_view text) {
  auto url = Url::parse(text);
  if (url && url->host && url->host->empty()) return std::nullopt;
  return url;
}

}  // namespace vesk
