// Feeds page messages to the "veskMac" handler's reader: any JSON value (or a
// text when the input is no JSON) must come back as one command or none, never a
// crash, and a drag request always carries finite numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "web/page_bridge.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  nlohmann::json body = nlohmann::json::parse(text, nullptr, false);
  if (body.is_discarded()) body = text;
  auto command = vesk::readBridgeCommand(body);
  if (command) {
    if (auto* drag = std::get_if<vesk::DragWindowCommand>(&*command)) {
      if (!std::isfinite(drag->x) || !std::isfinite(drag->y)) std::abort();
    }
  }
  return 0;
}
