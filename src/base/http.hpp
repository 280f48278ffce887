#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final answer, in the order received
  std::string body;     // empty when the request streamed it to onData
  std::string url;      // where the answer came from, after any redirects

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent as given. A name that is not an HTTP token, or a value holding CR, LF or
  // NUL, refuses the whole request with URLError badURL before anything is sent.
  HttpHeaders headers;
  std::optional<std::string> body;
  // Seconds without a byte moving before URLError timedOut; the session's own
  // limit applies too and the smaller one wins. Zero or less: the session's alone.
  double timeout = 60;
  // A larger body ends the transfer with URLError dataLengthExceedsMaximum.
  std::optional<std::uint64_t> maxBodyBytes;
  // Redirects are followed only to https, or within the same loopback origin
  // (plain http to this machine); any other redirect answers as itself.
  bool followRedirects = true;
  // When set, the final answer's body streams here instead of into the response;
  // returning false ends the transfer with URLError cancelled.
  std::function<bool(std::string_view chunk)> onData;
  // When set, called once with the final answer's status, headers and address
  // (no body yet), before any of its body arrives.
  std::function<void(const HttpResponse& head)> onResponse;
  // An exception thrown by onData or onResponse ends the transfer and is rethrown
  // by perform() as it was.
};

// One ephemeral client, like a private browsing session: no cookie engine (a
// cookie the server sets is never sent back), no cache, TLS always verified, only
// http and https. Every failure of the transfer is a URLError with the platform's
// code; its text never carries the address, so never a query either.
class HttpSession {
 public:
  // sessionTimeout: the idle limit of every request; resourceTimeout: the most
  // seconds one request may take in all.
  explicit HttpSession(double sessionTimeout = 30, double resourceTimeout = 7 * 24 * 3600.0);

  // Blocks until the whole answer has arrived. A stop request ends the transfer
  // at once, also while the server holds a long poll, with URLError cancelled.
  HttpResponse perform(const HttpRequest& request, std::stop_token stop = {}) const;

  double sessionTimeout() const { return sessionTimeout_; }
  double resourceTimeout() const { return resourceTimeout_; }

 private:
  double sessionTimeout_;
  double resourceTimeout_;
};

// Whether a redirect from one address to another may be followed: to https, or
// to plain http within the same origin when that origin is this machine.
bool redirectAllowed(std::string_view from, std::string_view to);

}  // namespace vesk
