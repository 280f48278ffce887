#include "foundation/parse_callback.hpp"

#include "foundation/constants.hpp"
#include "foundation/safe_url.hpp"

namespace vesk {
namespace {

// The value of the first item of that name, when it is there and not empty. A
// later item of the same name never counts, even when the first is empty.
std::optional<std::string> firstValue(const std::vector<Url::QueryItem>& items, std::string_view name) {
  for (const auto& item : items) {
    if (item.name != name) continue;
    if (!item.value || item.value->empty()) return std::nullopt;
    return item.value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<PairingCallback> parseCallback(const Url& url) {
  if (url.scheme != CALLBACK_SCHEME) return std::nullopt;
  if (url.host != "paired" || url.hostIsIPv6) return std::nullopt;
  // A broken escape would otherwise be handed on as the raw text.
  if (!url.query || !percentDecode(*url.query)) return std::nullopt;
  auto items = url.queryItems();
  if (!items) return std::nullopt;
  auto pair = firstValue(*items, "pair");
  if (!pair) return std::nullopt;
  auto grant = firstValue(*items, "grant");
  if (!grant) return std::nullopt;
  return PairingCallback{*pair, *grant};
}

std::optional<PairingCallback> parseCallback(std::string_view text) {
  auto url = parseOutsideUrl(text);
  if (!url) return std::nullopt;
  return parseCallback(*url);
}

}  // namespace vesk
