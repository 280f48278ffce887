/*
 * Turns the pairing record into JSON text and back, and moves that text through the record-file
 * helpers. A missing file and a damaged one both load as nothing, so callers can't tell them
 * apart, while saving lets write errors through.
 */
#include "foundation/state.hpp"

#include "base/errors.hpp"
#include "foundation/json_fields.hpp"
#include "foundation/record_file.hpp"

namespace vesk {

std::optional<State> State::load(const Paths& paths) {
  auto bytes = readRecordFile(paths.stateFile());
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

void State::save(const Paths& paths) const { writeRecordFile(paths.stateFile(), encode()); }

void State::remove(const Paths& paths) { removeRecordFile(paths.stateFile()); }

std::string State::encode() const {
  json::Json object = json::Json::object();
  object["server"] = server;
  if (name) object["name"] = *name;
  if (pairedAt) object["pairedAt"] = *pairedAt;
  if (owner) object["owner"] = *owner;
  return json::pretty(object);
}

std::optional<State> State::decode(std::string_view bytes) {
  try {
    // A file holding only {"name": "a"} throws at the missing "server" and ends as nothing, so no
    // half-filled State gets out.
    auto object = json::parseObject(bytes);
    return State{json::requireString(object, "server"), json::optionalString(object, "name"),
                 json::optionalNumber(object, "pairedAt"), json::optionalString(object, "owner")};
  } catch (const DecodingError&) {
    return std::nullopt;
  } catch (const json::Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace vesk
