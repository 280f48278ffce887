#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/http.hpp"
#include "foundation/wire_records.hpp"

namespace vesk {

// The one client of the service's HTTP API, made for one operation and dropped
// with it. Every call blocks (run it off the main thread) and throws:
// ServerError for a refusal (the server's "error" text, else "the server said
// no") or for an address that makes no URL (status 0, "bad address " + base);
// URLError, unchanged, when the server could not be reached or did not answer;
// DecodingError for a success whose body is not the record.
class ServerAPI {
 public:
  // base: the server's origin without a trailing "/", used unchanged.
  explicit ServerAPI(std::string base);

  const std::string& base() const { return base_; }

  PairStart start(const std::string& client, std::stop_token stop = {}) const;
  Paired claim(const std::string& pair, const std::string& secret, const std::string& grant,
               std::stop_token stop = {}) const;
  // Nothing when the server no longer knows this worker (401).
  std::optional<SelfStatus> status(const std::string& name, const std::string& token, std::stop_token stop = {}) const;
  // A 401 counts as done.
  void leave(const std::string& name, const std::string& token, std::stop_token stop = {}) const;
  DeviceStart deviceStart(const std::string& client, const std::string& device, std::stop_token stop = {}) const;
  // The long poll: the server holds it up to `wait` seconds; the request waits 15 more.
  DevicePoll devicePoll(const std::string& pair, const std::string& secret, std::int64_t wait,
                        std::stop_token stop = {}) const;
  void deviceClaim(const std::string& pair, const std::string& secret, const std::string& grant,
                   std::stop_token stop = {}) const;
  Traded trade(const std::string& token, std::stop_token stop = {}) const;
  Paired pairServer(const std::string& token, const std::string& client, std::stop_token stop = {}) const;
  // 401 and 404 count as done.
  void leaveDevice(const std::string& token, const std::string& id, std::stop_token stop = {}) const;
  MacAppInfo macAppInfo(std::stop_token stop = {}) const;
  // The worker's code archive: only a 200 answer of 1 to BUNDLE_LIMIT bytes.
  std::string bundle(std::stop_token stop = {}) const;

  static constexpr std::uint64_t BUNDLE_LIMIT = 33'554'432;

  // One path segment or query value: ASCII letters, digits, "-" and "_" stay,
  // every other byte becomes "%" and two upper-case hexadecimal digits.
  static std::string path(std::string_view text);

  // The message of a refusal: the body's "error" text when the body is a JSON
  // object holding one, else "the server said no".
  static std::string refusalMessage(std::string_view body);

 private:
  struct Answer {
    std::string body;
    long status = 0;
  };

  // The request for base + path with the shared headers; ServerError "bad
  // address" when that makes no URL.
  HttpRequest build(const std::string& method, const std::string& path, const std::optional<nlohmann::json>& body,
                    const HttpHeaders& headers, std::optional<double> timeout) const;
  Answer request(const std::string& method, const std::string& path, const std::optional<nlohmann::json>& body = {},
                 const HttpHeaders& headers = {}, std::optional<double> timeout = {}, std::stop_token stop = {}) const;
  template <class Record>
  static Record decode(const Answer& answer);
  static HttpHeaders mine(const std::string& name, const std::string& token);
  static nlohmann::json identity(const std::string& client);

  std::string base_;
  HttpSession session_;
};

}  // namespace vesk
