#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace vesk {

// Every failure the system raises derives from Error; its description() is the
// sentence shown to the person (see say()).
class Error : public std::exception {
 public:
  explicit Error(std::string text) : text_(std::move(text)) {}
  virtual std::string description() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }

 protected:
  std::string text_;
};

// A refusal of the server, or a request that failed on this side (status 0).
class ServerError : public Error {
 public:
  ServerError(std::int64_t status, std::string message);
  std::int64_t status;
  std::string message;
};

// A failure of the transfer itself, with the macOS URL error codes so callers can
// tell a time-out from a cancellation. Its text never carries a query string.
class URLError : public Error {
 public:
  enum Code : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    httpTooManyRedirects = -1007,
    notConnectedToInternet = -1009,
    badServerResponse = -1011,
    dataLengthExceedsMaximum = -1103,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
  };
  explicit URLError(int code);
  int code;
  // The platform's own English sentence for the code.
  static std::string localizedDescription(int code);
};

// The task runtime's cancellation.
class CancellationError : public Error {
 public:
  CancellationError() : Error("cancelled") {}
};

// A body or stored file that does not decode into the record asked for.
class DecodingError : public Error {
 public:
  explicit DecodingError(std::string text) : Error(std::move(text)) {}
};

// A failed system call: errno and its text.
class SystemError : public Error {
 public:
  SystemError(int err, const std::string& what);
  int err;
};

// An error of the web-authentication session; code 1 is the person's own cancel.
class AuthSessionError : public Error {
 public:
  explicit AuthSessionError(int code);
  int code;
};

// The HTTP status of a server's refusal; nothing for any other error.
std::optional<std::int64_t> serverStatus(const std::exception_ptr& error);

// The sentence shown to the person for any error.
std::string say(const std::exception& error);
std::string say(const std::exception_ptr& error);

// Whether an error only means that the person (or the system for them) cancelled.
bool isCancel(const std::exception& error);
bool isCancel(const std::exception_ptr& error);

}  // namespace vesk
