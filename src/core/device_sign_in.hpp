#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "base/url.hpp"
#include "foundation/server_api.hpp"
#include "foundation/wire_records.hpp"

namespace vesk {

// Every device token the service issues begins with these five characters; an
// approval carrying anything else is not a sign-in.
inline constexpr const char* DEVICE_TOKEN_PREFIX = "vdt1.";

// How long the server may hold one long poll, in seconds.
inline constexpr std::int64_t DEVICE_POLL_WAIT = 25;

// A finished device sign-in.
struct SignedIn {
  std::string token;
  std::string deviceID;
  std::optional<std::string> name;
  bool operator==(const SignedIn&) const = default;
};

// The three ways a device sign-in ends without a token, each with its sentence.
class SignInError : public Error {
 public:
  enum Kind { ended, tooOld, badReturn };
  explicit SignInError(Kind kind);
  Kind kind;
  bool operator==(const SignInError& other) const { return kind == other.kind; }
  static std::string sentence(Kind kind);
};

// A way back from the sign-in page: the sign-in's pair, and its grant unless the
// page reported an error instead.
struct SignInReturn {
  std::string pair;
  std::optional<std::string> grant;
  bool operator==(const SignInReturn&) const = default;
};

// Nothing when the address is not a "vesk://paired?…" return with a pair and
// either a grant or an error.
std::optional<SignInReturn> parseSignInReturn(const Url& url);

// One device sign-in attempt: a code from the server, approved by the person on
// the sign-in page, while this Mac long-polls the code for its token.
class DeviceSignIn final {
 public:
  // Shows the page and answers the address the browser came back with. It must
  // end (return or throw) once its stop token fires.
  using Open = std::function<Url(const Url& page, std::stop_token stop)>;
  using Progress = std::function<void(const std::string&)>;
  // The pause between two failed polls; throws CancellationError when stopped.
  using Pause = std::function<void(std::chrono::milliseconds, std::stop_token)>;

  DeviceSignIn(std::string server, std::string client, Pause pause = {});

  // The name this computer gives itself on the sign-in page: the host's name cut
  // to 60 characters, "Mac" when it has none.
  static std::string computerName();
  static std::string computerNameOf(std::string_view reported);

  // Runs the whole sign-in. Throws SignInError, ServerError, URLError, whatever
  // `open` throws, or CancellationError once `stop` fires. Returns only after
  // both of its children have ended.
  SignedIn run(const Open& open, const std::function<void()>& cancelSheet, const Progress& progress,
               std::stop_token stop = {});

  const std::string server;
  const ServerAPI api;
  const std::string client;

 private:
  SignedIn waitForToken(const DeviceStart& start, std::stop_token stop);
  void finish(const DeviceStart& start, const Url& back, std::stop_token stop);
  Url page(const DeviceStart& start) const;

  Pause pause_;
};

}  // namespace vesk
