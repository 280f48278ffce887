/*
 * Fixed inputs go through the passkey rules, and each row reports its outcome and label to the
 * Run. Rows written as lambdas are evaluated inside Run::check, where an exception fails just that
 * row; rows passing a plain bool are evaluated before the call, so an exception there leaves
 * checkPasskeys. The groups do not depend on each other's order. checkBuild differs from the rest
 * in asking about the running program, its bundle and its system.
 */
#include "selftest/passkey_checks.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/constants.hpp"
#include "foundation/identity.hpp"
#include "selftest/fixtures.hpp"
#include "selftest/main_bundle.hpp"
#include "web/mac_passkeys.hpp"
#include "web/passkey_rules.hpp"

namespace vesk::SelfTest {
namespace {

using Json = nlohmann::json;
namespace R = PasskeyRules;

// The challenge of every request case: 32 bytes of 7.
const Bytes& challengeBytes() {
  // The round brackets matter: in braces this would be the two bytes 32 and 7.
  static const Bytes bytes(32, 7);
  return bytes;
}
std::string C() { return R::b64u(challengeBytes()); }

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// What the platform's JSON writer takes: an object or array at the top, texts that
// are UTF-8, finite numbers, and no byte strings anywhere.
bool isValidJSONObject(const Json& value) {
  if (!value.is_object() && !value.is_array()) return false;
  try {
    (void)value.dump();  // refuses a text that is not UTF-8
  } catch (const Json::exception&) {
    return false;
  }
  // dump() accepts non-finite numbers, writing them as null, and byte strings too, so both need a
  // walk of their own through the nested values.
  bool finite = true;
  bool binary = false;
  // A std::function, because the lambda has to call itself by name for the children.
  std::function<void(const Json&)> visit = [&](const Json& node) {
    if (node.is_number_float() && !std::isfinite(node.get<double>())) finite = false;
    if (node.is_binary()) binary = true;
    if (node.is_structured()) {
      for (const auto& child : node) visit(child);
    }
  };
  visit(value);
  return finite && !binary;
}

void checkSites(Run& run) {
  // Entries of another service are dropped, the rest keep their order, and a name loses its query
  // and its capitals: Dev.Test?mode=developer becomes dev.test.
  run.check(R::webcredentials({"applinks:" + H(), "webcredentials:" + P(), "webcredentials:Dev.Test?mode=developer"}) ==
                std::vector<std::string>{P(), "dev.test"},
            "the build's passkey sites");
}

void checkFrames(Run& run) {
  // Port 0 has to pass for https just as 443 does.
  run.check("the passkeys' own origin, and under it",
            [] { return R::frameMay("https", P(), 0, P(), {}) && R::frameMay("https", "a." + P(), 443, P(), {}); });
  run.check(R::frameMay("https", "vault." + H(), 0, P(), {V()}), "a related origin");
  // Listing the vault's origin must not let in the bare host above it, and app. under S is a
  // sibling of P, not a name under it.
  run.check("never the app's own page", [] {
    return !R::frameMay("https", H(), 0, P(), {V()}) && !R::frameMay("https", "app." + S(), 0, P(), {});
  });
  // The look-alike ends in the same text as P but has no dot before it, so a plain suffix
  // comparison would wrongly accept it.
  run.check("not another port, plain http, a look-alike name, an opaque origin", [] {
    return !R::frameMay("https", "vault." + H(), 8443, P(), {V()}) && !R::frameMay("http", P(), 0, P(), {}) &&
           !R::frameMay("https", "evil" + P(), 0, P(), {}) && !R::frameMay("https", "", 0, P(), {}) &&
           !R::frameMay("file", P(), 0, P(), {});
  });
  run.check(R::frameMay("http", "localhost", 8790, "localhost", {}), "this Mac itself, as a browser allows");
}

void checkRelatedOrigins(Run& run) {
  run.check("the related origins", [] {
    const std::string document =
        "{\"origins\": [\"" + V() + "\", \"https://a.test/p\", 7, \"ftp://x\", \"https://B.test:8443/\"]}";
    // Two of the five entries survive: the one with a path, the number and the ftp address are
    // skipped, while B.test is lower-cased, loses its final slash and keeps its port. A document
    // that is not an object gives an empty list.
    return R::relatedOrigins(bytesOf(document)) == std::vector<std::string>{V(), "https://b.test:8443"} &&
           R::relatedOrigins(bytesOf("[]")).empty();
  });
}

bool isFailure(const std::variant<PasskeyRequest, PasskeyFailure>& answer) {
  return std::holds_alternative<PasskeyFailure>(answer);
}

void checkRequests(Run& run) {
  run.check("an unlock's options", [] {
    Json options = {{"rpId", P()},
                    {"challenge", C()},
                    {"userVerification", "required"},
                    {"timeout", 120000},
                    {"allowCredentials", Json::array({{{"type", "public-key"}, {"id", "AQID"}}})}};
    auto answer = R::request("get", options);
    // Null when the answer is a failure, so the row fails without reading a request that is not
    // there.
    auto* request = std::get_if<PasskeyRequest>(&answer);
    // The id AQID decodes to the bytes 1, 2, 3.
    return request &&
           *request == PasskeyRequest(PasskeyRequest::Kind::get, P(), challengeBytes(), {Bytes{1, 2, 3}}, "required");
  });
  // Each case breaks one thing: AQID is a challenge of only three bytes, the plus sign in a+b is
  // outside the URL-safe alphabet, and "sign" is neither get nor create.
  run.check("not a passkey step: a short challenge, no rpId, a bad id, another kind", [] {
    return isFailure(R::request("get", {{"rpId", P()}, {"challenge", "AQID"}})) &&
           isFailure(R::request("get", {{"challenge", C()}})) &&
           isFailure(R::request(
               "get", {{"rpId", P()}, {"challenge", C()}, {"allowCredentials", Json::array({{{"id", "a+b"}}})}})) &&
           isFailure(R::request("sign", {{"rpId", P()}, {"challenge", C()}}));
  });
  run.check("adding a passkey's options", [] {
    // Here the site sits in rp.id and the verification in authenticatorSelection, unlike in a get.
    // The excluded credentials land in the same field as a get's allowed ones: BAU becomes 4, 5,
    // and the user id dXNlcg becomes "user".
    Json options = {{"rp", {{"id", P()}, {"name", "Secrets"}}},
                    {"user", {{"id", "dXNlcg"}, {"name", "owner"}, {"displayName", N()}}},
                    {"challenge", C()},
                    {"authenticatorSelection", {{"userVerification", "required"}}},
                    {"excludeCredentials", Json::array({{{"type", "public-key"}, {"id", "BAU"}}})}};
    auto answer = R::request("create", options);
    auto* request = std::get_if<PasskeyRequest>(&answer);
    return request && request->kind == PasskeyRequest::Kind::create && request->userID == bytesOf("user") &&
           request->userName == "owner" && request->displayName == N() &&
           request->credentials == std::vector<Bytes>{Bytes{4, 5}} && request->userVerification == "required";
  });
}

void checkAnswers(Run& run) {
  run.check("the answer as the page's", [] {
    // The bytes FF FE show the alphabet: standard base64 writes them as //4=, the URL-safe form
    // without padding as __4.
    Json answer = R::assertion({1}, {2}, {3}, {0xFF, 0xFE}, std::nullopt);
    if (answer.value("id", Json()) != "AQ" || answer.value("type", Json()) != "public-key") return false;
    auto response = answer.find("response");
    if (response == answer.end() || !response->is_object()) return false;
    if (response->value("signature", Json()) != "__4") return false;
    // A missing user handle must still be present as a null, so the key is looked up instead of
    // read with a default that would hide its absence.
    auto handle = response->find("userHandle");
    return handle != response->end() && handle->is_null() && isValidJSONObject(answer);
  });
  run.check(isValidJSONObject(R::registration({1}, {2}, {3})), "a new passkey's");
  run.check("the system's errors in the page's words", [] {
    return R::failure(1001, "").error == "cancelled" && R::failure(1004, "").error == "unavailable" &&
           R::failure(1006, "").error == "excluded" && R::failure(1000, "").error == "failed";
  });
}

void checkBuild(Run& run) {
  // The test override of the build's domains is inert, so this check always runs.
  if (!testing("VESK_PASSKEY_DOMAINS")) {
    run.check("this build's passkey sites, its associated domains", [] {
      // With an error code, a path that cannot be examined counts as having no profile instead of
      // throwing.
      std::error_code ec;
      bool profile = std::filesystem::exists(mainBundleURL() / "Contents/embedded.provisionprofile", ec);
      auto domains = MacPasskeys::domains();
      // With a provisioning profile the domains must be exactly P; without one there must be none.
      return profile ? domains == std::vector<std::string>{P()} : domains.empty();
    });
  }
  run.check("the OS", [] { return !osVersion().empty() && osVersion().starts_with("macOS "); });
}

}  // namespace

void checkPasskeys(Run& run) {
  checkSites(run);
  checkFrames(run);
  checkRelatedOrigins(run);
  checkRequests(run);
  checkAnswers(run);
  checkBuild(run);
}

}  // namespace vesk::SelfTest
