#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace vesk {

// The answers of the service's HTTP API. Members carry the wire names exactly.
// Each decode() reads strictly (see json_fields.hpp): a required member missing,
// null or of another type, an optional one present with another type, or a value
// that is not an object throws DecodingError; members not named are ignored.

struct PairStart {
  std::string pair;
  std::string secret;
  std::string url;
  std::optional<std::string> callback;
  std::optional<std::int64_t> expires_in;

  static PairStart decode(const nlohmann::json& json);
  bool operator==(const PairStart&) const = default;
};

struct Paired {
  std::string name;
  std::string token;
  std::string server;
  std::optional<bool> again;

  static Paired decode(const nlohmann::json& json);
  bool operator==(const Paired&) const = default;
};

struct DeviceStart {
  std::string pair;
  std::string secret;
  std::string code;
  std::optional<std::int64_t> expires_in;
  std::optional<bool> signin;

  static DeviceStart decode(const nlohmann::json& json);
  bool operator==(const DeviceStart&) const = default;
};

struct DevicePoll {
  std::string state;
  std::optional<std::string> token;
  std::optional<std::string> device_id;
  std::optional<std::string> name;

  static DevicePoll decode(const nlohmann::json& json);
  bool operator==(const DevicePoll&) const = default;
};

struct SessionCookieSpec {
  // Every field in order; those left out are empty or absent.
  SessionCookieSpec(std::string name_ = {}, std::string value_ = {}, std::optional<std::string> path_ = {},
                    std::optional<bool> secure_ = {}, std::optional<bool> http_only_ = {},
                    std::optional<std::string> same_site_ = {}, std::optional<double> max_age_ = {},
                    std::optional<double> expires_ = {})
      : name(std::move(name_)),
        value(std::move(value_)),
        path(std::move(path_)),
        secure(secure_),
        http_only(http_only_),
        same_site(std::move(same_site_)),
        max_age(max_age_),
        expires(expires_) {}

  std::string name;
  std::string value;
  std::optional<std::string> path;
  std::optional<bool> secure;
  std::optional<bool> http_only;
  std::optional<std::string> same_site;
  std::optional<double> max_age;
  std::optional<double> expires;

  static SessionCookieSpec decode(const nlohmann::json& json);
  bool operator==(const SessionCookieSpec&) const = default;
};

struct Traded {
  SessionCookieSpec cookie;
  std::optional<double> expires;

  static Traded decode(const nlohmann::json& json);
  bool operator==(const Traded&) const = default;
};

struct MacAppInfo {
  // Every field in order; those left out are absent.
  MacAppInfo(bool available_ = false, std::optional<std::string> name_ = {}, std::optional<std::string> version_ = {},
             std::optional<std::int64_t> size_ = {}, std::optional<std::string> sha256_ = {},
             std::optional<std::string> build_ = {}, std::optional<std::string> source_ = {},
             std::optional<std::string> url_ = {}, std::optional<std::string> min_macos_ = {})
      : available(available_),
        name(std::move(name_)),
        version(std::move(version_)),
        size(size_),
        sha256(std::move(sha256_)),
        build(std::move(build_)),
        source(std::move(source_)),
        url(std::move(url_)),
        min_macos(std::move(min_macos_)) {}

  bool available;
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::int64_t> size;
  std::optional<std::string> sha256;
  std::optional<std::string> build;
  std::optional<std::string> source;
  std::optional<std::string> url;
  std::optional<std::string> min_macos;

  static MacAppInfo decode(const nlohmann::json& json);
  bool operator==(const MacAppInfo&) const = default;
};

struct SelfStatus {
  std::string name;
  std::optional<std::string> display_name;
  bool connected = false;
  std::optional<std::string> owner;
  std::optional<std::string> owner_name;

  static SelfStatus decode(const nlohmann::json& json);
  bool operator==(const SelfStatus&) const = default;
};

// The confirming answer; its "status" text is required but never used.
struct Ok {
  std::string status;

  static Ok decode(const nlohmann::json& json);
  bool operator==(const Ok&) const = default;
};

}  // namespace vesk
