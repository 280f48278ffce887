/*
 * Exercises how JSON becomes wire records and which JSON is refused. The first two tests send JSON
 * text through type-erased decoders, so that records of different types share one table or list,
 * and look only at whether a DecodingError is thrown. The later tests call decode directly and
 * compare the result with records built by positional initialisers. Those initialisers follow the
 * order in which the records declare their members, so reordering members means changing the
 * expectations here too.
 */
#include "foundation/wire_records.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "base/errors.hpp"

namespace vesk {
namespace {

using Json = nlohmann::json;

// Gives the decode functions of different records one common signature. Each returns its own type,
// which the returned function drops, so the caller learns just whether decoding threw.
template <class Record>
std::function<void(const Json&)> decoder() {
  return [](const Json& json) { Record::decode(json); };
}

// One row of the table: the text to decode, the record's decoder and whether decoding should
// succeed. The text in what is printed when an expectation fails, because the rows share one line
// of test code.
struct Case {
  const char* what;
  std::function<void(const Json&)> decode;
  const char* json;
  bool decodes;
};

TEST(WireRecords, DecodeStrictlyByTheCommonRules) {
  // Refusals cover a missing required member, null in a required member and a value of the wrong
  // JSON type, with no conversion from "600" to 600 or from 1 to true. Whole numbers are judged by
  // value and not by spelling: 1e3 passes as 1000, while 1.5 and 600.5 are refused. The upper
  // limit is that of a signed 64-bit integer: 9223372036854775807 decodes, and one more is
  // refused.
  const std::vector<Case> cases = {
      {"PairStart, full", decoder<PairStart>(),
       R"({"pair":"p","secret":"s","url":"https://x/pair","callback":"vesk-server://paired","expires_in":600})", true},
      {"PairStart, no url", decoder<PairStart>(), R"({"pair":"p","secret":"s"})", false},
      {"PairStart, url null", decoder<PairStart>(), R"({"pair":"p","secret":"s","url":null})", false},
      {"PairStart, pair a number", decoder<PairStart>(), R"({"pair":1,"secret":"s","url":"u"})", false},
      {"PairStart, expires_in with a fraction", decoder<PairStart>(),
       R"({"pair":"p","secret":"s","url":"u","expires_in":600.5})", false},
      {"PairStart, expires_in a text", decoder<PairStart>(),
       R"({"pair":"p","secret":"s","url":"u","expires_in":"600"})", false},
      {"PairStart, expires_in past 64 bits", decoder<PairStart>(),
       R"({"pair":"p","secret":"s","url":"u","expires_in":9223372036854775808})", false},
      {"PairStart, callback a number", decoder<PairStart>(), R"({"pair":"p","secret":"s","url":"u","callback":5})",
       false},
      {"Paired, again a text", decoder<Paired>(), R"({"name":"n","token":"t","server":"s","again":"yes"})", false},
      {"Paired, again 1", decoder<Paired>(), R"({"name":"n","token":"t","server":"s","again":1})", false},
      {"Paired, no server", decoder<Paired>(), R"({"name":"n","token":"t"})", false},
      {"DeviceStart, signin a text", decoder<DeviceStart>(), R"({"pair":"p","secret":"s","code":"c","signin":"true"})",
       false},
      {"DeviceStart, no code", decoder<DeviceStart>(), R"({"pair":"p","secret":"s","signin":true})", false},
      {"DevicePoll, state null", decoder<DevicePoll>(), R"({"state":null,"token":"t"})", false},
      {"DevicePoll, token a number", decoder<DevicePoll>(), R"({"state":"approved","token":7})", false},
      {"SessionCookieSpec, secure a text", decoder<SessionCookieSpec>(), R"({"name":"n","value":"v","secure":"yes"})",
       false},
      {"SessionCookieSpec, max_age a text", decoder<SessionCookieSpec>(), R"({"name":"n","value":"v","max_age":"90"})",
       false},
      {"Traded, cookie without value", decoder<Traded>(), R"({"cookie":{"name":"n"},"expires":1})", false},
      {"Traded, cookie a text", decoder<Traded>(), R"({"cookie":"n=v"})", false},
      {"Traded, cookie null", decoder<Traded>(), R"({"cookie":null})", false},
      {"Traded, no cookie", decoder<Traded>(), R"({"expires":1})", false},
      {"Traded, expires a text", decoder<Traded>(), R"({"cookie":{"name":"n","value":"v"},"expires":"soon"})", false},
      {"MacAppInfo, no available", decoder<MacAppInfo>(), R"({"version":"1.0"})", false},
      {"MacAppInfo, available 0", decoder<MacAppInfo>(), R"({"available":0})", false},
      {"MacAppInfo, size with a fraction", decoder<MacAppInfo>(), R"({"available":true,"size":1.5})", false},
      {"MacAppInfo, size negative", decoder<MacAppInfo>(), R"({"available":true,"size":-1})", true},
      {"MacAppInfo, size the largest", decoder<MacAppInfo>(), R"({"available":true,"size":9223372036854775807})", true},
      {"MacAppInfo, size written 1e3", decoder<MacAppInfo>(), R"({"available":true,"size":1e3})", true},
      {"SelfStatus, no connected", decoder<SelfStatus>(), R"({"name":"n"})", false},
      {"SelfStatus, connected null", decoder<SelfStatus>(), R"({"name":"n","connected":null})", false},
      {"SelfStatus, owner a list", decoder<SelfStatus>(), R"({"name":"n","connected":true,"owner":["a"]})", false},
      {"Ok, empty", decoder<Ok>(), R"({})", false},
      {"Ok, status a Boolean", decoder<Ok>(), R"({"status":true})", false},
      {"Ok, status and more", decoder<Ok>(), R"({"status":"ok","removed":3,"extra":{"a":[1]}})", true},
  };
  for (const Case& c : cases) {
    // Parsing stays outside the expectations, so a typing error in a row's JSON ends the test with
    // a parse exception and cannot pass for a refusal.
    Json json = Json::parse(c.json);
    if (c.decodes) {
      EXPECT_NO_THROW(c.decode(json)) << c.what;
    } else {
      // The exception type matters: an unrelated one, such as a type error escaping from the JSON
      // library, fails the row even though decoding was refused.
      EXPECT_THROW(c.decode(json), DecodingError) << c.what;
    }
  }
}

TEST(WireRecords, EveryRecordRefusesAValueThatIsNotAnObject) {
  // A new record is covered by this test once its decoder is added to this list by hand.
  const std::vector<std::function<void(const Json&)>> decoders = {
      decoder<PairStart>(),  decoder<Paired>(), decoder<DeviceStart>(),
      decoder<DevicePoll>(), decoder<Traded>(), decoder<MacAppInfo>(),
      decoder<SelfStatus>(), decoder<Ok>(),     decoder<SessionCookieSpec>()};
  // The third text wraps an object with a status in an array, so a decoder that looked inside the
  // array would be caught for Ok. The six texts meet nine decoders, which makes 54 checks.
  for (const char* text : {"null", "[]", "[{\"status\":\"ok\"}]", "\"ok\"", "0", "true"}) {
    for (const auto& decode : decoders) EXPECT_THROW(decode(Json::parse(text)), DecodingError) << text;
  }
}

TEST(WireRecords, OptionalMembersMissingOrNullReadAsAbsent) {
  // The unknown member extra is ignored, whatever its type, and the two members left out end up as
  // empty optionals.
  PairStart start = PairStart::decode(Json::parse(R"({"pair":"p","secret":"s","url":"u","extra":[1,2]})"));
  EXPECT_EQ(start, (PairStart{"p", "s", "u", std::nullopt, std::nullopt}));
  EXPECT_EQ(PairStart::decode(Json::parse(R"({"pair":"p","secret":"s","url":"u","expires_in":600})")).expires_in, 600);
  // 600.0 is a floating-point number to the JSON parser but has no fraction, so it reads as the
  // integer 600.
  EXPECT_EQ(PairStart::decode(Json::parse(R"({"pair":"p","secret":"s","url":"u","expires_in":600.0})")).expires_in,
            600);

  // An explicit null is accepted for again, whereas the table above refuses a text or the number 1
  // there.
  Paired paired = Paired::decode(Json::parse(R"({"name":"n","token":"t","server":"s","again":null})"));
  EXPECT_FALSE(paired.again);
  EXPECT_EQ(Paired::decode(Json::parse(R"({"name":"n","token":"t","server":"s","again":true})")).again, true);

  // The state alone is enough for a poll; the other three members stay empty.
  DevicePoll poll = DevicePoll::decode(Json::parse(R"({"state":"pending"})"));
  EXPECT_EQ(poll, (DevicePoll{"pending", std::nullopt, std::nullopt, std::nullopt}));

  // A record that says just that nothing is available equals a default-made one, which pins the
  // defaults: available is false and the rest is empty.
  MacAppInfo none = MacAppInfo::decode(Json::parse(R"({"available":false})"));
  EXPECT_EQ(none, MacAppInfo{});

  // False is a real value for connected and is kept, unlike a missing or null connected, which is
  // refused.
  SelfStatus self = SelfStatus::decode(Json::parse(R"({"name":"n","connected":false,"display_name":null})"));
  EXPECT_EQ(self, (SelfStatus{"n", std::nullopt, false, std::nullopt, std::nullopt}));
}

TEST(WireRecords, ReadEveryMemberUnderItsWireName) {
  // The text members have different values, so two names swapped in the decoder would show up in
  // the comparison.
  MacAppInfo info = MacAppInfo::decode(Json::parse(R"({"available":true,"name":"Vesk.dmg","version":"2.3.0",
      "size":1234,"sha256":"ab","build":"b","source":"s","url":"/d","min_macos":"13.0"})"));
  EXPECT_EQ(info, (MacAppInfo{true, "Vesk.dmg", "2.3.0", 1234, "ab", "b", "s", "/d", "13.0"}));

  // The cookie and the record around it both have an expires, and the two values differ so that
  // one cannot stand in for the other. The cookie's keeps its half second, and the integer 90
  // reads as the floating-point 90.0.
  Traded traded = Traded::decode(Json::parse(R"({"cookie":{"name":"n","value":"v","path":"/","secure":true,
      "http_only":false,"same_site":"Lax","max_age":90,"expires":1700000000.5},"expires":1700000001})"));
  EXPECT_EQ(traded.cookie, (SessionCookieSpec{"n", "v", "/", true, false, "Lax", 90.0, 1700000000.5}));
  EXPECT_EQ(traded.expires, 1700000001.0);

  DeviceStart device =
      DeviceStart::decode(Json::parse(R"({"pair":"p","secret":"s","code":"c","expires_in":60,"signin":true})"));
  EXPECT_EQ(device, (DeviceStart{"p", "s", "c", 60, true}));

  SelfStatus self = SelfStatus::decode(
      Json::parse(R"({"name":"n","display_name":"N","connected":true,"owner":"o","owner_name":"O"})"));
  EXPECT_EQ(self, (SelfStatus{"n", "N", true, "o", "O"}));
}

TEST(WireRecords, TwoRecordsAreAlsoMadeFieldByField) {
  // Just the first two members are given; the others must default to empty, which the combined
  // condition below checks in one go, since a single filled one would make it true.
  MacAppInfo check{true, "Vesk.dmg"};
  EXPECT_TRUE(check.available);
  EXPECT_EQ(check.name, "Vesk.dmg");
  EXPECT_FALSE(check.version || check.size || check.sha256 || check.build || check.source || check.url ||
               check.min_macos);
  SessionCookieSpec cookie{"session", "v", "/", true, true, "Strict", 60.0, std::nullopt};
  EXPECT_EQ(cookie.same_site, "Strict");
  EXPECT_FALSE(cookie.expires);
}

}  // namespace
}  // namespace vesk
