/*
 * Checks how passkey options, frame origins and related-origins documents are read, and how
 * results and errors become the JSON a page gets. The tests call the rules directly, with no
 * queue, prompt or fetch. The refusal tables edit a valid options object, so the expected message
 * points at the edit. Requests come back as either a parsed request or a failure, and two helpers
 * unwrap these for the assertions. The base64url tests carry weight for the rest, because the
 * challenge and user id fixtures are built with the same encoder.
 */
#include "web/passkey_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk {
namespace {

using nlohmann::json;
namespace R = PasskeyRules;

// The fixtures: the server's host, its vault origin, the passkey site and its domain.
const std::string H = "vesk.example";
// Built from H while the globals initialise, so it has to stay below H in this file.
const std::string V = "https://vault." + H;
const std::string P = "id.passkey-site.test";
const std::string S = "passkey-site.test";

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string repeatB64u(std::size_t count) { return R::b64u(Bytes(count, 7)); }
// A challenge of 32 bytes, each 7, which encodes to 43 characters without padding. It lies well
// inside the accepted 16 to 1024 bytes, so it never causes a refusal by itself.
const std::string C = repeatB64u(32);

// Returns "accepted" instead of failing when there is no refusal, so a table that expects a
// message reports the mismatch together with its own case text.
std::string failureOf(const std::variant<PasskeyRequest, PasskeyFailure>& result) {
  if (auto failure = std::get_if<PasskeyFailure>(&result)) {
    EXPECT_EQ(failure->error, "failed");
    return failure->message;
  }
  return "accepted";
}

// ADD_FAILURE marks the test failed without stopping it. The empty request returned after it keeps
// std::get from throwing, so the reason for the refusal is what gets printed.
PasskeyRequest accepted(const std::variant<PasskeyRequest, PasskeyFailure>& result) {
  if (auto failure = std::get_if<PasskeyFailure>(&result)) {
    ADD_FAILURE() << "refused: " << failure->message;
    return PasskeyRequest(PasskeyRequest::Kind::get, "", {}, {}, "");
  }
  return std::get<PasskeyRequest>(result);
}

json getOptions() { return {{"rpId", P}, {"challenge", C}}; }

json createOptions() {
  return {{"rp", {{"id", P}, {"name", "Secrets"}}},
          {"user", {{"id", "dXNlcg"}, {"name", "owner"}, {"displayName", "Mira"}}},
          {"challenge", C}};
}

// The entries are identical and valid, so only their number can cause a refusal. The id "AQID" is
// the bytes 1, 2, 3.
json credentialList(std::size_t count) {
  json list = json::array();
  for (std::size_t i = 0; i < count; ++i) list.push_back({{"type", "public-key"}, {"id", "AQID"}});
  return list;
}

TEST(PasskeyRulesBase64url, EncodesUnpaddedWithTheUrlAlphabet) {
  // The 16 bits of FF FE split into 111111, 111111 and 1110, the last filled up with two zero
  // bits: 63, 63, 56, which is "__4".
  EXPECT_EQ(R::b64u({0xFF, 0xFE}), "__4");
  EXPECT_EQ(R::b64u({0x01}), "AQ");
  EXPECT_EQ(R::b64u(bytesOf("user")), "dXNlcg");
  EXPECT_EQ(R::b64u({}), "");
  EXPECT_EQ(R::b64u({0xFB, 0xFF, 0xBF}), "-_-_");
}

TEST(PasskeyRulesBase64url, ReadsOnlyStrictUnpaddedText) {
  EXPECT_EQ(R::fromB64u("AQID"), Bytes({1, 2, 3}));
  EXPECT_EQ(R::fromB64u("__4"), Bytes({0xFF, 0xFE}));
  EXPECT_EQ(R::fromB64u(""), Bytes());
  using namespace std::string_literals;
  // The s suffix keeps the zero byte inside "AQ\0D"; as a plain C string it would end at "AQ",
  // which is valid. "A" and "AQIDB" leave a single character over, whose 6 bits cannot make a
  // byte.
  for (std::string bad :
       {"AQ+D"s, "AQ/D"s, "AQ=="s, "AQ="s, "AQ ID"s, "AQID\n"s, "A"s, "AQIDB"s, "\xC3\xA9QID"s, "AQ\0D"s}) {
    EXPECT_EQ(R::fromB64u(bad), std::nullopt) << bad;
  }
  // A final group with bits left over that are not zero has another canonical text.
  EXPECT_EQ(R::fromB64u("AR"), std::nullopt);
  // The "5" is 57, or 111001, so its two spare bits are 01. Only "__4", whose spare bits are 00,
  // may stand for FF FE.
  EXPECT_EQ(R::fromB64u("__5"), std::nullopt);
}

// Lengths 0 to 9 cover each remainder modulo 3, so full groups and both short endings are tried.
// The byte values run 251, 214, 177 and so on; from the eighth byte the subtraction wraps and the
// cast keeps the low 8 bits, giving 248.
TEST(PasskeyRulesBase64url, RoundTripsEveryLength) {
  for (std::size_t length = 0; length < 10; ++length) {
    Bytes bytes;
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<std::uint8_t>(251 - 37 * i));
    EXPECT_EQ(R::fromB64u(R::b64u(bytes)), bytes) << length;
  }
}

TEST(PasskeyRulesWebcredentials, KeepsOnlyPasskeyEntriesLowerCasedInOrder) {
  EXPECT_EQ(R::webcredentials({"applinks:" + H, "webcredentials:" + P, "webcredentials:Dev.Test?mode=developer"}),
            (std::vector<std::string>{P, "dev.test"}));
  EXPECT_EQ(R::webcredentials({"webcredentials:??a.test?x", "webcredentials:", "webcredentials:?",
                               "WebCredentials:b.test", "webcredentials:a.test"}),
            (std::vector<std::string>{"a.test", "a.test"}));
}

TEST(PasskeyRulesOrigin, NormalisesSchemeHostAndPort) {
  struct Case {
    std::string scheme, host;
    int port;
    std::optional<std::string> expected;
  };
  // Port 0 stands for no stated port. A port is left out only when it is the default of its own
  // scheme, so 80 stays with https and 443 stays with http. An IPv6 host ends up in one pair of
  // brackets, whether or not it came with them.
  const std::vector<Case> cases = {
      {"HTTPS", "A.Test", 443, "https://a.test"},
      {"https", "a.test", 0, "https://a.test"},
      {"https", "a.test", 80, "https://a.test:80"},
      {"http", "a.test", 80, "http://a.test"},
      {"http", "a.test", 443, "http://a.test:443"},
      {"https", "a.test", 65535, "https://a.test:65535"},
      {"https", "::1", 8443, "https://[::1]:8443"},
      {"https", "[FE80::1]", 8443, "https://[fe80::1]:8443"},
      {"https", "[::1]", 443, "https://[::1]"},
      {"file", "a.test", 0, std::nullopt},
      {"ftp", "a.test", 0, std::nullopt},
      {"https", "", 0, std::nullopt},
      {"https", "[]", 0, std::nullopt},
      {"", "", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(R::origin(c.scheme, c.host, c.port), c.expected) << c.scheme << " " << c.host << " " << c.port;
  }
  EXPECT_EQ(R::bare("[[Host]]"), "host");
}

TEST(PasskeyRulesFrameMay, DecidesWhichFramesMayUseTheRelyingParty) {
  struct Case {
    std::string scheme, host;
    int port;
    std::string rpId;
    std::vector<std::string> related;
    bool expected;
    const char* why;
  };
  // A frame gets in by one of two ways: its host is the rp id or ends in a dot plus the rp id, or
  // its normalised origin is in the related list. Plain http passes only where the host is this
  // Mac, and being listed does not change that. The dot is what separates "a." + P from "evil" +
  // P.
  const std::vector<Case> cases = {
      {"https", P, 0, P, {}, true, "the rp id's own host"},
      {"https", "a." + P, 443, P, {}, true, "a subdomain"},
      {"https", "x.y." + P, 8443, P, {}, true, "a deeper subdomain on another port"},
      {"HTTPS", "ID.Passkey-Site.TEST", 0, P, {}, true, "case does not matter"},
      {"https", P, 0, "ID.PASSKEY-SITE.TEST", {}, true, "nor in the rp id"},
      {"http", P, 0, P, {}, false, "plain http elsewhere than this Mac"},
      {"https", "evil" + P, 0, P, {}, false, "a look-alike without the dot"},
      {"https", P + ".evil.test", 0, P, {}, false, "the rp id as a prefix"},
      {"https", S, 0, P, {}, false, "the parent domain"},
      {"https", "", 0, P, {}, false, "an opaque origin"},
      {"file", P, 0, P, {}, false, "a file frame"},
      {"https", P, 0, "", {}, false, "an empty rp id"},
      {"http", "localhost", 8790, "localhost", {}, true, "this Mac itself"},
      {"http", "127.0.0.1", 8790, "127.0.0.1", {}, true, "this Mac by address"},
      {"http", "[::1]", 8790, "::1", {}, true, "this Mac by IPv6 address"},
      {"http", "localhost.evil.test", 0, "localhost.evil.test", {}, false, "not this Mac"},
      {"https", "vault." + H, 0, P, {V}, true, "a related origin"},
      {"https", "vault." + H, 443, P, {V}, true, "the default port is no port"},
      {"https", "vault." + H, 8443, P, {V}, false, "the port is part of the origin"},
      {"http", "vault." + H, 0, P, {"http://vault." + H}, false, "related, but plain http"},
      {"https", H, 0, P, {V}, false, "the app's own page"},
      {"https", "app." + S, 0, P, {}, false, "a sibling under the same domain"},
      {"https", "::1", 8443, P, {"https://[::1]:8443"}, true, "an IPv6 related origin"},
      {"https", "", 0, P, {"https://"}, false, "an opaque origin against a junk entry"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(R::frameMay(c.scheme, c.host, c.port, c.rpId, c.related), c.expected) << c.why;
  }
}

TEST(PasskeyRulesRelatedOrigins, ReadsTheDocumentsOrigins) {
  std::string document =
      "{\"origins\": [\"" + V + "\", \"https://a.test/p\", 7, \"ftp://x\", \"https://B.test:8443/\"]}";
  // The path entry, the number and the ftp entry drop out singly without spoiling the list. A lone
  // trailing slash is allowed, and the host is lower-cased.
  EXPECT_EQ(R::relatedOrigins(bytesOf(document)), (std::vector<std::string>{V, "https://b.test:8443"}));
  EXPECT_EQ(R::relatedOrigins(bytesOf("[]")), std::vector<std::string>());
}

TEST(PasskeyRulesRelatedOrigins, SkipsEntriesThatAreNotPlainOrigins) {
  json origins = json::array({"https://ok.test",
                              "https://q.test/?",
                              "https://q.test?a=1",
                              "https://f.test#",
                              "https://f.test/#x",
                              "https://p.test/a/",
                              "//n.test",
                              "https:///",
                              "https://",
                              "https://?q",
                              "//#f",
                              "not a url",
                              "https://[::1]:8443/",
                              "HTTP://Up.Test:80",
                              "https://u@user.test",
                              nullptr,
                              json::object(),
                              json::array({"https://nested.test"}),
                              true,
                              "https://ok.test",
                              "https://big.test:99999",
                              "mailto:a@b.test"});
  json document = {{"origins", origins}};
  EXPECT_EQ(R::relatedOrigins(bytesOf(document.dump())),
            (std::vector<std::string>{"https://ok.test", "https://[::1]:8443", "http://up.test", "https://user.test",
                                      "https://ok.test"}));
}

TEST(PasskeyRulesRelatedOrigins, GivesNothingForDocumentsOfAnotherShape) {
  // The member name is case-sensitive, and text after the closing brace spoils the whole document.
  // The sample with a byte order mark holds a number under origins, so it gives nothing whether or
  // not the mark is accepted.
  for (std::string document : {"", "not json", "{\"origins\": [\"https://a.test\"]", "[\"https://a.test\"]",
                               "\"https://a.test\"", "null", "{}", "{\"origins\": \"https://a.test\"}",
                               "{\"origins\": {\"0\": \"https://a.test\"}}", "{\"Origins\": [\"https://a.test\"]}",
                               "{\"origins\": [\"https://a.test\"]} trailing", "\xEF\xBB\xBF{\"origins\": 1}"}) {
    EXPECT_EQ(R::relatedOrigins(bytesOf(document)), std::vector<std::string>()) << document;
  }
  // Nesting this deep must end as an empty list and must not exhaust the stack.
  std::string deep(100000, '[');
  EXPECT_EQ(R::relatedOrigins(bytesOf(deep)), std::vector<std::string>());
}

TEST(PasskeyRulesRelatedOrigins, ConsidersOnlyTheFirst64Entries) {
  json origins = json::array();
  for (int i = 0; i < 70; ++i) origins.push_back("https://o" + std::to_string(i) + ".test");
  auto read = R::relatedOrigins(bytesOf(json({{"origins", origins}}).dump()));
  ASSERT_EQ(read.size(), 64u);
  EXPECT_EQ(read.back(), "https://o63.test");

  // Entries that are skipped still count towards the 64.
  json mixed = json::array();
  // The 64 numbers use up indexes 0 to 63, so the valid origin at index 64 is never considered.
  // Counting only the usable entries would let it in.
  for (int i = 0; i < 64; ++i) mixed.push_back(i);
  mixed.push_back("https://late.test");
  EXPECT_EQ(R::relatedOrigins(bytesOf(json({{"origins", mixed}}).dump())), std::vector<std::string>());
}

TEST(PasskeyRulesRequest, ReadsAnUnlocksOptions) {
  json options = {{"rpId", P},
                  {"challenge", C},
                  {"userVerification", "required"},
                  {"timeout", 120000},
                  {"allowCredentials", json::array({{{"type", "public-key"}, {"id", "AQID"}}})}};
  // The comparison covers the whole request, so the timeout is shown to be accepted without
  // leaving a trace in it. The user fields keep their defaults for a get.
  PasskeyRequest expected(PasskeyRequest::Kind::get, P, Bytes(32, 7), {Bytes{1, 2, 3}}, "required");
  EXPECT_EQ(accepted(R::request("get", options)), expected);
}

TEST(PasskeyRulesRequest, ReadsAGetWithDefaults) {
  json options = {{"rpId", "ID.Passkey-Site.Test"}, {"challenge", C}};
  auto request = accepted(R::request("get", options));
  EXPECT_EQ(request.rpId, P);
  EXPECT_EQ(request.userVerification, "preferred");
  EXPECT_TRUE(request.credentials.empty());
  EXPECT_TRUE(request.userID.empty());
  EXPECT_EQ(request.userName, "");
  EXPECT_EQ(request.displayName, "");

  // The user-verification text passes unchanged, whatever it says; a non-text is the default.
  options["userVerification"] = "Whatever";
  EXPECT_EQ(accepted(R::request("get", options)).userVerification, "Whatever");
  options["userVerification"] = 1;
  EXPECT_EQ(accepted(R::request("get", options)).userVerification, "preferred");
  // A credential list that is no list counts as none.
  for (json notAList : {json("AQID"), json(nullptr), json(5), json::object({{"id", "AQID"}})}) {
    options["allowCredentials"] = notAList;
    EXPECT_TRUE(accepted(R::request("get", options)).credentials.empty()) << notAList.dump();
  }
  // A very long rp id is the domains' business, not the rules'.
  options["rpId"] = std::string(300, 'a') + ".test";
  EXPECT_EQ(accepted(R::request("get", options)).rpId.size(), 305u);
}

TEST(PasskeyRulesRequest, RefusesBadGetOptionsInOrder) {
  struct Case {
    std::string kind;
    json options;
    std::string message;
  };
  // A discarded JSON value serves as the mark for "remove this key", because null has to remain
  // usable as a test value of its own.
  auto with = [](const char* key, json value) {
    json options = getOptions();
    if (value.is_discarded()) {
      options.erase(key);
    } else {
      options[key] = value;
    }
    return options;
  };
  const json missing = json::value_t::discarded;
  auto allow = [&](json list) { return with("allowCredentials", list); };
  // The kind is judged first: "sign" with empty options is reported as no passkey step. The
  // challenge comes before the rp id, as the empty array lacks both and gets "no challenge". One
  // bad credential refuses the whole list, and a list of 65 is refused although each entry is
  // valid.
  const std::vector<Case> cases = {
      {"GET", getOptions(), "not a passkey step"},
      {"sign", getOptions(), "not a passkey step"},
      {"", getOptions(), "not a passkey step"},
      {"get ", getOptions(), "not a passkey step"},
      {"domains", getOptions(), "not a passkey step"},
      {"sign", json::object(), "not a passkey step"},
      {"get", with("challenge", missing), "no challenge"},
      {"get", with("challenge", nullptr), "no challenge"},
      {"get", with("challenge", 7), "no challenge"},
      {"get", with("challenge", json::array({7, 7})), "no challenge"},
      {"get", with("challenge", "AQID"), "no challenge"},
      {"get", with("challenge", repeatB64u(15)), "no challenge"},
      {"get", with("challenge", repeatB64u(1025)), "no challenge"},
      {"get", with("challenge", C + "="), "no challenge"},
      {"get", with("challenge", "+" + C.substr(1)), "no challenge"},
      {"get", with("challenge", ""), "no challenge"},
      {"get", json::array(), "no challenge"},
      {"get", with("rpId", missing), "no rpId"},
      {"get", with("rpId", nullptr), "no rpId"},
      {"get", with("rpId", ""), "no rpId"},
      {"get", with("rpId", 1), "no rpId"},
      {"get", with("rpId", json::array({P})), "no rpId"},
      {"get", allow(json::array({{{"id", "a+b"}}})), "bad allowCredentials"},
      {"get", allow(json::array({{{"type", "public-key"}}})), "bad allowCredentials"},
      {"get", allow(json::array({json::object()})), "bad allowCredentials"},
      {"get", allow(json::array({"AQID"})), "bad allowCredentials"},
      {"get", allow(json::array({nullptr})), "bad allowCredentials"},
      {"get", allow(json::array({{{"id", ""}}})), "bad allowCredentials"},
      {"get", allow(json::array({{{"id", 1}}})), "bad allowCredentials"},
      {"get", allow(json::array({{{"id", nullptr}}})), "bad allowCredentials"},
      {"get", allow(json::array({{{"id", "AQID"}}, {{"id", "AQ=="}}})), "bad allowCredentials"},
      {"get", allow(credentialList(65)), "bad allowCredentials"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf(R::request(c.kind, c.options)), c.message) << c.kind << " " << c.options.dump();
  }
}

// These are the accepted sides of the limits refused above: 16 against 15 bytes, 1024 against
// 1025, and 64 credentials against 65. Identical credentials are not merged, or the size would be
// 1.
TEST(PasskeyRulesRequest, AcceptsTheBoundsOfEachLength) {
  json options = getOptions();
  options["challenge"] = repeatB64u(16);
  EXPECT_EQ(accepted(R::request("get", options)).challenge.size(), 16u);
  options["challenge"] = repeatB64u(1024);
  EXPECT_EQ(accepted(R::request("get", options)).challenge.size(), 1024u);
  options["allowCredentials"] = credentialList(64);
  EXPECT_EQ(accepted(R::request("get", options)).credentials.size(), 64u);
  // One zero byte is a valid id, and the entry passes without a type member. Only an id that
  // decodes to nothing is too short.
  options["allowCredentials"] = json::array({{{"id", "AA"}}});
  EXPECT_EQ(accepted(R::request("get", options)).credentials, std::vector<Bytes>{Bytes{0}});
}

TEST(PasskeyRulesRequest, ReadsAddingAPasskeysOptions) {
  json options = createOptions();
  options["authenticatorSelection"] = {{"userVerification", "required"}};
  options["excludeCredentials"] = json::array({{{"type", "public-key"}, {"id", "BAU"}}});
  options["timeout"] = 120000;
  options["pubKeyCredParams"] = json::array({{{"type", "public-key"}, {"alg", -7}}});
  // A create's excludeCredentials lands in the same credentials field as a get's allowCredentials,
  // so the kind tells which meaning applies. "BAU" decodes to the bytes 4 and 5.
  auto request = accepted(R::request("create", options));
  EXPECT_EQ(request.kind, PasskeyRequest::Kind::create);
  EXPECT_EQ(request.rpId, P);
  EXPECT_EQ(request.challenge, Bytes(32, 7));
  EXPECT_EQ(request.userID, bytesOf("user"));
  EXPECT_EQ(request.userName, "owner");
  EXPECT_EQ(request.displayName, "Mira");
  EXPECT_EQ(request.credentials, std::vector<Bytes>{Bytes({4, 5})});
  EXPECT_EQ(request.userVerification, "required");
}

// A display name that is absent or not text falls back to the user name, but an empty text is kept
// as given. Code that treats empty as missing would break the second case.
TEST(PasskeyRulesRequest, FillsTheDefaultsOfACreate) {
  json options = createOptions();
  options["user"].erase("displayName");
  EXPECT_EQ(accepted(R::request("create", options)).displayName, "owner");
  options["user"]["displayName"] = "";
  EXPECT_EQ(accepted(R::request("create", options)).displayName, "");
  options["user"]["displayName"] = 5;
  EXPECT_EQ(accepted(R::request("create", options)).displayName, "owner");

  for (json selection : {json::object(), json("required"), json({{"userVerification", 3}}), json(nullptr)}) {
    options["authenticatorSelection"] = selection;
    EXPECT_EQ(accepted(R::request("create", options)).userVerification, "preferred") << selection.dump();
  }
  // A top-level userVerification is a get's member, not a create's.
  options.erase("authenticatorSelection");
  options["userVerification"] = "required";
  EXPECT_EQ(accepted(R::request("create", options)).userVerification, "preferred");

  // The longest user id allowed; the refusal table below tries 65 bytes.
  options["user"]["id"] = R::b64u(Bytes(64, 1));
  EXPECT_EQ(accepted(R::request("create", options)).userID.size(), 64u);
}

TEST(PasskeyRulesRequest, RefusesBadCreateOptions) {
  // Each case edits a fresh copy of the valid options, so no change leaks from one row into the
  // next.
  auto edit = [](auto change) {
    json options = createOptions();
    change(options);
    return options;
  };
  const std::vector<std::pair<json, std::string>> cases = {
      {edit([](json& o) { o.erase("challenge"); }), "no challenge"},
      {edit([](json& o) { o["challenge"] = repeatB64u(1025); }), "no challenge"},
      {edit([](json& o) { o.erase("rp"); }), "no rp or user"},
      {edit([](json& o) { o["rp"] = P; }), "no rp or user"},
      {edit([](json& o) { o["rp"] = nullptr; }), "no rp or user"},
      {edit([](json& o) { o["rp"].erase("id"); }), "no rp or user"},
      {edit([](json& o) { o["rp"]["id"] = ""; }), "no rp or user"},
      {edit([](json& o) { o["rp"]["id"] = 1; }), "no rp or user"},
      {edit([](json& o) { o.erase("user"); }), "no rp or user"},
      {edit([](json& o) { o["user"] = "owner"; }), "no rp or user"},
      {edit([](json& o) { o["user"].erase("id"); }), "no rp or user"},
      {edit([](json& o) { o["user"]["id"] = ""; }), "no rp or user"},
      {edit([](json& o) { o["user"]["id"] = nullptr; }), "no rp or user"},
      {edit([](json& o) { o["user"]["id"] = "dXNlcg=="; }), "no rp or user"},
      {edit([](json& o) {
         // A user id given as byte numbers is refused, since the rules take only base64url text.
         o["user"]["id"] = json::array({117, 115});
       }),
       "no rp or user"},
      {edit([](json& o) { o["user"]["id"] = R::b64u(Bytes(65, 1)); }), "no rp or user"},
      {edit([](json& o) { o["user"].erase("name"); }), "no rp or user"},
      {edit([](json& o) { o["user"]["name"] = ""; }), "no rp or user"},
      {edit([](json& o) { o["user"]["name"] = 1; }), "no rp or user"},
      {edit([](json& o) {
         o["excludeCredentials"] = json::array({{{"id", "a/b"}}});
       }),
       "bad excludeCredentials"},
      {edit([](json& o) { o["excludeCredentials"] = credentialList(65); }), "bad excludeCredentials"},
      // The rp check comes before the list check.
      {edit([](json& o) {
         o["user"]["name"] = "";
         o["excludeCredentials"] = credentialList(65);
       }),
       "no rp or user"},
      // An rpId member means nothing to a create.
      {edit([](json& o) {
         o.erase("rp");
         o["rpId"] = P;
       }),
       "no rp or user"},
  };
  for (const auto& [options, message] : cases) {
    EXPECT_EQ(failureOf(R::request("create", options)), message) << options.dump();
  }
}

TEST(PasskeyRulesAnswers, BuildsTheCredentialObjectsThePageExpects) {
  // Each argument has its own bytes, so a swap shows up: 1 is "AQ" for the id, 2 is "Ag" for the
  // authenticator data and 3 is "Aw" for the client data. The order differs from that of the JSON
  // members.
  json signIn = R::assertion({1}, {2}, {3}, {0xFF, 0xFE}, std::nullopt);
  EXPECT_EQ(signIn, json::parse(R"({"id": "AQ", "rawId": "AQ", "type": "public-key",
      "authenticatorAttachment": "platform", "clientExtensionResults": {},
      "response": {"clientDataJSON": "Aw", "authenticatorData": "Ag", "signature": "__4", "userHandle": null}})"));
  // An empty user handle is present and becomes "", whereas an absent one became null above.
  EXPECT_EQ(R::assertion({1}, {2}, {3}, {4}, Bytes())["response"]["userHandle"], "");
  EXPECT_EQ(R::assertion({1}, {2}, {3}, {4}, bytesOf("user"))["response"]["userHandle"], "dXNlcg");

  EXPECT_EQ(R::registration({1}, {2}, {3}), json::parse(R"({"id": "AQ", "rawId": "AQ", "type": "public-key",
      "authenticatorAttachment": "platform", "clientExtensionResults": {},
      "response": {"clientDataJSON": "Aw", "attestationObject": "Ag", "transports": ["internal", "hybrid"]}})"));
}

TEST(PasskeyRulesAnswers, PutsSystemErrorsInThePagesWords) {
  struct Case {
    int code;
    std::string error, message;
  };
  // Only 1001, 1003, 1004 and 1006 have words of their own; other codes, zero and negative ones
  // included, fall to "failed". The given text passes through except for 1001, whose message is
  // always "cancelled".
  const std::vector<Case> cases = {
      {1001, "cancelled", "cancelled"}, {1003, "unavailable", "why"}, {1004, "unavailable", "why"},
      {1006, "excluded", "why"},        {1000, "failed", "why"},      {1002, "failed", "why"},
      {1005, "failed", "why"},          {0, "failed", "why"},         {-1, "failed", "why"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(R::failure(c.code, "why"), PasskeyFailure(c.error, c.message)) << c.code;
  }
  EXPECT_EQ(R::failure(1000, "").message, "");
  EXPECT_EQ(R::failure(1001, "").message, "cancelled");
  EXPECT_EQ(PasskeyFailure("busy", "a passkey prompt is already open").reply(),
            json::parse(R"({"ok": false, "error": "busy", "message": "a passkey prompt is already open"})"));
}

// "domains" is a step a page may send, but it has no request kind: the bridge answers it before
// the rules are asked, so it must stay unknown here.
TEST(PasskeyRequestKind, AcceptsExactlyTheTwoRawValues) {
  EXPECT_EQ(passkeyKind("get"), PasskeyRequest::Kind::get);
  EXPECT_EQ(passkeyKind("create"), PasskeyRequest::Kind::create);
  EXPECT_EQ(passkeyKind("Get"), std::nullopt);
  EXPECT_EQ(passkeyKind("domains"), std::nullopt);
  EXPECT_EQ(rawValue(PasskeyRequest::Kind::create), "create");
}

}  // namespace
}  // namespace vesk
