// Feeds the page's passkey options to the request reader. The first byte picks the
// kind; the rest is parsed as JSON and read as the options (or wrapped as a
// challenge text when it is no JSON), and what comes back must be consistent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include <nlohmann/json.hpp>

#include "web/passkey_rules.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkAccepted(const vesk::PasskeyRequest& request) {
  require(!request.rpId.empty());
  require(request.challenge.size() >= 16 && request.challenge.size() <= 1024);
  require(request.credentials.size() <= 64);
  for (const auto& id : request.credentials) require(!id.empty());
  if (request.kind == vesk::PasskeyRequest::Kind::create) {
    require(!request.userID.empty() && request.userID.size() <= 64);
    require(!request.userName.empty());
  } else {
    require(request.userID.empty() && request.userName.empty() && request.displayName.empty());
  }
  // Every byte string the reader accepted has exactly one base64url text.
  require(vesk::PasskeyRules::fromB64u(vesk::PasskeyRules::b64u(request.challenge)) == request.challenge);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* kinds[] = {"get", "create", "domains", "GET"};
  const char* kind = kinds[data[0] % 4];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);

  auto decoded = vesk::PasskeyRules::fromB64u(rest);
  if (decoded) require(vesk::PasskeyRules::b64u(*decoded) == rest);

  auto options = nlohmann::json::parse(rest, nullptr, false);
  if (options.is_discarded()) options = {{"challenge", rest}, {"rpId", rest}};
  auto result = vesk::PasskeyRules::request(kind, options);
  if (auto request = std::get_if<vesk::PasskeyRequest>(&result)) {
    checkAccepted(*request);
  } else {
    require(std::get<vesk::PasskeyFailure>(result).error == "failed");
  }
  return 0;
}
