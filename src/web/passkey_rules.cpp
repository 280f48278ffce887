/*
 * Turns the page's WebAuthn JSON into checked requests, decides which frames may use a relying
 * party's passkeys, and turns results and errors back into JSON for the page. Reading starts in
 * request, which checks the kind and the challenge and then hands over to readGet or readCreate.
 * Those rest on small helpers that return null or nothing for a wrong type, so a malformed member
 * becomes a failure value or a default. Related origins are compared as text, so both sides must
 * come out of origin in the same normal form.
 */
#include "web/passkey_rules.hpp"

#include <array>

#include "base/url.hpp"
#include "foundation/safe_url.hpp"

namespace vesk::PasskeyRules {
namespace {

using Json = nlohmann::json;

// A character's position is its 6-bit value; sextet is the inverse, so both must change together.
constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::size_t MIN_CHALLENGE = 16;
constexpr std::size_t MAX_CHALLENGE = 1024;
constexpr std::size_t MAX_USER_ID = 64;
constexpr std::size_t MAX_CREDENTIALS = 64;
constexpr std::size_t MAX_RELATED = 64;

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

PasskeyFailure failed(const char* message) { return PasskeyFailure("failed", message); }

// The member of an object, or null when the value is no object or lacks it.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Null passes through, so calls can be chained on member; the pointer lives only as long as the
// JSON it points into.
const std::string* text(const Json* value) {
  if (!value || !value->is_string()) return nullptr;
  return value->get_ptr<const std::string*>();
}

// A base64url member decoding to min..max bytes.
std::optional<Bytes> bytesOf(const Json* value, std::size_t min, std::size_t max) {
  auto encoded = text(value);
  if (!encoded) return std::nullopt;
  auto bytes = fromB64u(*encoded);
  // The limits count decoded bytes: a 16-byte challenge arrives as 22 characters.
  if (!bytes || bytes->size() < min || bytes->size() > max) return std::nullopt;
  return bytes;
}

// A credential list: absent or not a list is empty; every element a dictionary with
// a base64url "id" of at least one byte; at most 64.
std::optional<std::vector<Bytes>> ids(const Json& options, const char* key) {
  auto list = member(options, key);
  if (!list || !list->is_array()) return std::vector<Bytes>();
  if (list->size() > MAX_CREDENTIALS) return std::nullopt;
  std::vector<Bytes> out;
  for (const auto& element : *list) {
    // One bad element refuses the whole list, so no id is dropped silently.
    if (!element.is_object() || element.empty()) return std::nullopt;
    auto id = bytesOf(member(element, "id"), 1, SIZE_MAX);
    if (!id) return std::nullopt;
    out.push_back(std::move(*id));
  }
  return out;
}

// The text is passed on unchecked. For a get the holder is the options object, for a create its
// authenticatorSelection.
std::string userVerificationOf(const Json* holder) {
  auto value = holder ? text(member(*holder, "userVerification")) : nullptr;
  return value ? *value : "preferred";
}

// A non-empty rp id text, lower-cased.
std::optional<std::string> rpIdOf(const Json* value) {
  auto id = text(value);
  if (!id || id->empty()) return std::nullopt;
  return lower(*id);
}

std::variant<PasskeyRequest, PasskeyFailure> readGet(const Json& options, Bytes challenge) {
  auto rpId = rpIdOf(member(options, "rpId"));
  if (!rpId) return failed("no rpId");
  auto allowed = ids(options, "allowCredentials");
  if (!allowed) return failed("bad allowCredentials");
  return PasskeyRequest(PasskeyRequest::Kind::get, std::move(*rpId), std::move(challenge), std::move(*allowed),
                        userVerificationOf(&options));
}

std::variant<PasskeyRequest, PasskeyFailure> readCreate(const Json& options, Bytes challenge) {
  auto rpId = rpIdOf(member(options, "rp") ? member(*member(options, "rp"), "id") : nullptr);
  const Json* user = member(options, "user");
  auto userID = user ? bytesOf(member(*user, "id"), 1, MAX_USER_ID) : std::nullopt;
  auto name = user ? text(member(*user, "name")) : nullptr;
  if (!rpId || !userID || !name || name->empty()) return failed("no rp or user");
  auto excluded = ids(options, "excludeCredentials");
  if (!excluded) return failed("bad excludeCredentials");
  // user can't be null here, since a missing one left userID empty and returned above.
  auto displayName = text(member(*user, "displayName"));
  PasskeyRequest request(PasskeyRequest::Kind::create, std::move(*rpId), std::move(challenge), std::move(*excluded),
                         userVerificationOf(member(options, "authenticatorSelection")));
  request.userID = std::move(*userID);
  request.userName = *name;
  // Only a missing or non-string displayName falls back to the name; an empty one is kept.
  request.displayName = displayName ? *displayName : *name;
  return request;
}

// The five members both credential objects begin with.
Json credentialBase(const Bytes& id) {
  return {{"id", b64u(id)},
          {"rawId", b64u(id)},
          {"type", "public-key"},
          {"authenticatorAttachment", "platform"},
          {"clientExtensionResults", Json::object()}};
}

}  // namespace

// Takes three bytes as four characters, then one or two left over as two or three, with zero bits
// filling the last. The single byte 0xFF gives the values 63 and 48, so "_w".
std::string b64u(const Bytes& bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(ALPHABET[(group >> shift) & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    std::uint32_t group = bytes[i] << 16;
    out.push_back(ALPHABET[(group >> 18) & 63]);
    out.push_back(ALPHABET[(group >> 12) & 63]);
  } else if (rest == 2) {
    std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(ALPHABET[(group >> 18) & 63]);
    out.push_back(ALPHABET[(group >> 12) & 63]);
    out.push_back(ALPHABET[(group >> 6) & 63]);
  }
  return out;
}

std::optional<Bytes> fromB64u(std::string_view text) {
  // A lone last character holds 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    int value = sextet(c);
    if (value < 0) return std::nullopt;
    // Used bits may fall off the top; at most the low 12 are still needed.
    group = (group << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    // For "_w" the 12 bits hold 4080: the upper 8 give 0xFF and the 4 left are zero. "_x" would
    // leave 1 and is refused below.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((group >> bits) & 0xFF));
    }
  }
  // Leftover bits of a partial group must be zero, so every byte string has one text.
  if ((group & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::variant<PasskeyRequest, PasskeyFailure> request(std::string_view kind, const nlohmann::json& options) {
  auto parsed = passkeyKind(kind);
  if (!parsed) return failed("not a passkey step");
  // Checked before the kinds part ways, so a missing or short challenge is reported ahead of any
  // other bad member.
  auto challenge = bytesOf(member(options, "challenge"), MIN_CHALLENGE, MAX_CHALLENGE);
  if (!challenge) return failed("no challenge");
  if (*parsed == PasskeyRequest::Kind::get) return readGet(options, std::move(*challenge));
  return readCreate(options, std::move(*challenge));
}

// Entries for other services are skipped. "webcredentials:Example.com?mode=developer" becomes
// "example.com", the lower-case form in which a request's rpId is held too.
std::vector<std::string> webcredentials(const std::vector<std::string>& entries) {
  static constexpr std::string_view prefix = "webcredentials:";
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    if (!entry.starts_with(prefix)) continue;
    std::string_view rest = std::string_view(entry).substr(prefix.size());
    auto start = rest.find_first_not_of('?');
    if (start == std::string_view::npos) continue;
    rest = rest.substr(start);
    auto domain = lower(rest.substr(0, rest.find('?')));
    if (!domain.empty()) out.push_back(std::move(domain));
  }
  return out;
}

std::string bare(std::string_view host) { return bareHost(host); }

std::optional<std::string> origin(std::string_view scheme, std::string_view host, int port) {
  std::string s = lower(scheme);
  if (s != "https" && s != "http") return std::nullopt;
  return originOf(s, host, port);
}

// Lets in the relying party's own host and its subdomains on whatever port, then exact origins
// from related. For "example.com", "login.example.com" passes but "notexample.com" doesn't,
// because the dot is part of the suffix.
bool frameMay(std::string_view scheme, std::string_view host, int port, std::string_view rpId,
              const std::vector<std::string>& related) {
  auto frame = origin(scheme, host, port);
  if (!frame) return false;
  std::string h = bare(host);
  std::string rp = lower(rpId);
  // Plain http counts only on a loopback host; this comes first, so a related entry can't lift the
  // rule.
  if ((lower(scheme) != "https" && !isLoopbackHost(h)) || rp.empty()) return false;
  if (h == rp) return true;
  if (h.ends_with("." + rp)) return true;
  for (const auto& allowed : related) {
    // Whole origins are compared, port included, so related must hold the normal form
    // relatedOrigins gives.
    if (allowed == *frame) return true;
  }
  return false;
}

std::vector<std::string> relatedOrigins(const Bytes& document) {
  auto parsed = Json::parse(document.begin(), document.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return {};
  auto origins = member(parsed, "origins");
  if (!origins || !origins->is_array()) return {};
  std::vector<std::string> out;
  std::size_t seen = 0;
  for (const auto& entry : *origins) {
    // Counts the skipped entries too: at most the first 64 are looked at, however few of them are
    // usable.
    if (seen++ == MAX_RELATED) break;
    auto address = text(&entry);
    if (!address) continue;
    auto url = parseOutsideUrl(*address);
    if (!url || !url->scheme || !url->host) continue;
    // An entry must be a bare origin; one with a path, query or fragment is skipped rather than
    // shortened.
    if (!url->path.empty() && url->path != "/") continue;
    if (url->query || url->fragment) continue;
    auto normal = origin(*url->scheme, *url->host, url->port.value_or(0));
    if (normal) out.push_back(std::move(*normal));
  }
  return out;
}

nlohmann::json assertion(const Bytes& id, const Bytes& authenticatorData, const Bytes& clientDataJSON,
                         const Bytes& signature, const std::optional<Bytes>& userID) {
  Json credential = credentialBase(id);
  // Without a user id the userHandle member is still present, as JSON null.
  credential["response"] = {{"clientDataJSON", b64u(clientDataJSON)},
                            {"authenticatorData", b64u(authenticatorData)},
                            {"signature", b64u(signature)},
                            {"userHandle", userID ? Json(b64u(*userID)) : Json(nullptr)}};
  return credential;
}

nlohmann::json registration(const Bytes& id, const Bytes& attestationObject, const Bytes& clientDataJSON) {
  Json credential = credentialBase(id);
  credential["response"] = {{"clientDataJSON", b64u(clientDataJSON)},
                            {"attestationObject", b64u(attestationObject)},
                            {"transports", Json::array({"internal", "hybrid"})}};
  return credential;
}

// The code alone picks the word. For 1001 the given message is dropped for a fixed one; codes not
// listed become "failed" with their message kept.
PasskeyFailure failure(int code, std::string message) {
  switch (code) {
    case 1001: return PasskeyFailure("cancelled", "cancelled");
    case 1003:
    case 1004: return PasskeyFailure("unavailable", std::move(message));
    case 1006: return PasskeyFailure("excluded", std::move(message));
    default: return PasskeyFailure("failed", std::move(message));
  }
}

}  // namespace vesk::PasskeyRules
