#include "foundation/server_api.hpp"

#include "base/errors.hpp"
#include "base/url.hpp"
#include "foundation/constants.hpp"
#include "foundation/identity.hpp"
#include "foundation/json_fields.hpp"

namespace vesk {
namespace {

using Json = nlohmann::json;

constexpr double kSessionTimeout = 30;
constexpr double kRequestTimeout = 60;

// The characters a URL path may hold as they are ("/" among them).
constexpr std::string_view kUrlPathAllowed = "-._~!$&'()*+,;=:@/";

HttpHeaders bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Whether the text makes a URL at all; "scheme://" without a host does, and the
// transport then refuses it.
bool makesURL(const std::string& text) { return Url::parse(text).has_value(); }

}  // namespace

ServerAPI::ServerAPI(std::string base) : base_(std::move(base)), session_(kSessionTimeout) {}

// Unlike kUrlPathAllowed, the list here leaves out "/", "&" and "=", which could split a value
// placed in a path segment or a query.
std::string ServerAPI::path(std::string_view text) { return percentEncode(text, "-_"); }

// {"error": "name taken"} gives "name taken"; a body that isn't JSON, isn't an object or holds a
// non-string error gives the fixed text.
std::string ServerAPI::refusalMessage(std::string_view body) {
  Json value = Json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_object()) {
    auto it = value.find("error");
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return "the server said no";
}

HttpHeaders ServerAPI::mine(const std::string& name, const std::string& token) {
  return {{"Authorization", "Bearer " + token}, {"X-Chorvo-Worker", name}};
}

// hostName runs a program, so start and pairServer wait for it before anything is sent.
Json ServerAPI::identity(const std::string& client) {
  // Computed afresh for every call, in this order.
  Json body = Json::object();
  body["hostname"] = hostName();
  body["os"] = osVersion();
  body["machine"] = machineID();
  body["client"] = client;
  return body;
}

HttpRequest ServerAPI::build(const std::string& method, const std::string& path, const std::optional<Json>& body,
                             const HttpHeaders& headers, std::optional<double> timeout) const {
  HttpRequest request;
  request.url = base_ + path;
  // Status 0 marks a failure that came before any answer from the server.
  if (!makesURL(request.url)) throw ServerError(0, "bad address " + base_);
  request.method = method;
  request.timeout = timeout.value_or(kRequestTimeout);
  request.headers.emplace_back("User-Agent", std::string("Vesk-Mac/") + VERSION);
  request.headers.insert(request.headers.end(), headers.begin(), headers.end());
  if (body) {
    request.headers.emplace_back("Content-Type", "application/json");
    // Texts that are not valid UTF-8 are sent with U+FFFD in place of the bad
    // bytes rather than failing the call.
    request.body = body->dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  return request;
}

ServerAPI::Answer ServerAPI::request(const std::string& method, const std::string& path,
                                     const std::optional<Json>& body, const HttpHeaders& headers,
                                     std::optional<double> timeout, std::stop_token stop) const {
  HttpResponse response = session_.perform(build(method, path, body, headers, timeout), stop);
  return {std::move(response.body), response.status};
}

// A 2xx answer whose body is not a JSON object still fails, with DecodingError rather than
// ServerError.
template <class Record>
Record ServerAPI::decode(const Answer& answer) {
  if (answer.status >= 200 && answer.status <= 299) return Record::decode(json::parseObject(answer.body));
  throw ServerError(answer.status, refusalMessage(answer.body));
}

PairStart ServerAPI::start(const std::string& client, std::stop_token stop) const {
  return decode<PairStart>(request("POST", "/api/worker/pair/start", identity(client), {}, {}, stop));
}

Paired ServerAPI::claim(const std::string& pair, const std::string& secret, const std::string& grant,
                        std::stop_token stop) const {
  std::string where = "/api/worker/pair/" + percentEncode(pair, kUrlPathAllowed) + "/claim";
  return decode<Paired>(request("POST", where, Json{{"secret", secret}, {"grant", grant}}, {}, {}, stop));
}

std::optional<SelfStatus> ServerAPI::status(const std::string& name, const std::string& token,
                                            std::stop_token stop) const {
  Answer answer = request("GET", "/api/worker/self", std::nullopt, mine(name, token), {}, stop);
  // Nothing means the server answered 401 to this name and token; any other refusal throws, so
  // callers can tell the two apart.
  if (answer.status == 401) return std::nullopt;
  return decode<SelfStatus>(answer);
}

void ServerAPI::leave(const std::string& name, const std::string& token, std::stop_token stop) const {
  Answer answer = request("DELETE", "/api/worker/self", std::nullopt, mine(name, token), {}, stop);
  // With a 401 there is no membership left to end under this token, so leaving counts as done and
  // may be repeated.
  if (answer.status == 401) return;
  decode<Ok>(answer);
}

DeviceStart ServerAPI::deviceStart(const std::string& client, const std::string& device, std::stop_token stop) const {
  // nlohmann makes an object of a list whose elements are all pairs starting with a string; one
  // element of another shape would turn the whole body into an array.
  Json body{{"device", device}, {"kind", "device"}, {"client", client}, {"signin", true}};
  return decode<DeviceStart>(request("POST", "/api/pair/start", body, {}, {}, stop));
}

DevicePoll ServerAPI::devicePoll(const std::string& pair, const std::string& secret, std::int64_t wait,
                                 std::stop_token stop) const {
  std::string where = "/api/pair/" + path(pair) + "?secret=" + path(secret) + "&wait=" + std::to_string(wait);
  // The server is told how long it may hold the request, and the local timeout runs 15 seconds
  // longer so that the answer can still arrive: a wait of 25 gives 40.
  return decode<DevicePoll>(request("GET", where, std::nullopt, {}, static_cast<double>(wait) + 15, stop));
}

void ServerAPI::deviceClaim(const std::string& pair, const std::string& secret, const std::string& grant,
                            std::stop_token stop) const {
  std::string where = "/api/pair/" + path(pair) + "/claim";
  decode<Ok>(request("POST", where, Json{{"secret", secret}, {"grant", grant}}, {}, {}, stop));
}

Traded ServerAPI::trade(const std::string& token, std::stop_token stop) const {
  return decode<Traded>(request("POST", "/api/auth/device", std::nullopt, bearer(token), {}, stop));
}

Paired ServerAPI::pairServer(const std::string& token, const std::string& client, std::stop_token stop) const {
  return decode<Paired>(request("POST", "/api/worker/pair/device", identity(client), bearer(token), {}, stop));
}

void ServerAPI::leaveDevice(const std::string& token, const std::string& id, std::stop_token stop) const {
  Answer answer = request("DELETE", "/api/devices/" + path(id), std::nullopt, bearer(token), {}, stop);
  // A 404 counts as success as well, so removing a device that is already gone doesn't fail.
  if (answer.status == 401 || answer.status == 404) return;
  decode<Ok>(answer);
}

MacAppInfo ServerAPI::macAppInfo(std::stop_token stop) const {
  return decode<MacAppInfo>(request("GET", "/api/mac-app", std::nullopt, {}, {}, stop));
}

std::string ServerAPI::bundle(std::stop_token stop) const {
  HttpRequest fetch = build("GET", "/api/worker/bundle.tar.gz", std::nullopt, {}, std::nullopt);
  std::string bytes;
  // Stops receiving as soon as the answer is known to fail: not a 200, or past the limit.
  fetch.onResponse = [](const HttpResponse& head) {
    if (head.status != 200) throw ServerError(head.status, "couldn't fetch the worker's code");
  };
  // The lambda writes into the local `bytes` by reference, which holds because perform finishes
  // before bundle returns. Checking the size before appending keeps `bytes` within BUNDLE_LIMIT; a
  // total of exactly the limit passes.
  fetch.onData = [&bytes](std::string_view chunk) {
    if (bytes.size() + chunk.size() > BUNDLE_LIMIT) throw ServerError(200, "the worker's code is too large");
    bytes.append(chunk);
    return true;
  };
  HttpResponse response = session_.perform(fetch, stop);
  // Catches a 200 answer without any data, which neither callback refuses.
  if (response.status != 200 || bytes.empty()) throw ServerError(response.status, "couldn't fetch the worker's code");
  return bytes;
}

}  // namespace vesk
