/*
 * Composes the text of the error types when they are constructed, and sorts caught errors by kind.
 * The constructors here hand Error one finished sentence. The functions that take an exception_ptr
 * can look inside it only by rethrowing it in a local try, so it must not be null; say and
 * isCancel then pass the result to their overload for a plain exception, which picks the case by
 * dynamic_cast.
 */
#include "base/errors.hpp"

#include <cstring>

namespace vesk {

// The base is initialized first and copies message_, so the later move cannot empty its text.
// Status 404 with "not found" reads "not found (HTTP 404)", while the message field stays "not
// found".
ServerError::ServerError(std::int64_t status_, std::string message_)
    : Error(status_ == 0 ? message_ : message_ + " (HTTP " + std::to_string(status_) + ")"),
      status(status_),
      message(std::move(message_)) {}

URLError::URLError(int code_) : Error(localizedDescription(code_)), code(code_) {}

std::string URLError::localizedDescription(int code) {
  switch (code) {
    case cancelled: return "cancelled";
    case badURL: return "bad URL";
    case timedOut: return "The request timed out.";
    case unsupportedURL: return "unsupported URL";
    case cannotFindHost: return "A server with the specified hostname could not be found.";
    case cannotConnectToHost: return "Could not connect to the server.";
    case networkConnectionLost: return "The network connection was lost.";
    case httpTooManyRedirects: return "too many HTTP redirects";
    case notConnectedToInternet: return "The Internet connection appears to be offline.";
    case badServerResponse: return "The server returned a bad response.";
    case dataLengthExceedsMaximum: return "resource exceeds maximum size";
    case secureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case serverCertificateUntrusted: return "The certificate for this server is invalid.";
    // Also taken for unknown, which ends in "error -1.)".
    default: return "The operation couldn\u2019t be completed. (NSURLErrorDomain error " + std::to_string(code) + ".)";
  }
}

// An empty `what` leaves the system's text alone, without a leading ": ".
SystemError::SystemError(int err_, const std::string& what)
    : Error(what.empty() ? std::string(std::strerror(err_)) : what + ": " + std::strerror(err_)), err(err_) {}

AuthSessionError::AuthSessionError(int code_)
    : Error(
          "The operation couldn\u2019t be completed. (com.apple.AuthenticationServices.WebAuthenticationSession "
          "error " +
          std::to_string(code_) + ".)"),
      code(code_) {}

// A ServerError of status 0 gives 0, not nullopt, so a value alone doesn't prove that the server
// answered.
std::optional<std::int64_t> serverStatus(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ServerError& refusal) {
    return refusal.status;
  } catch (...) {
    return std::nullopt;
  }
}

std::string say(const std::exception& error) {
  // description() is virtual, so a subclass may word it differently from what().
  if (auto* own = dynamic_cast<const Error*>(&error)) return own->description();
  return error.what();
}

std::string say(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return say(e);
  } catch (...) {
    return "unknown error";
  }
}

bool isCancel(const std::exception& error) {
  if (dynamic_cast<const CancellationError*>(&error)) return true;
  if (auto* url = dynamic_cast<const URLError*>(&error)) return url->code == URLError::cancelled;
  if (auto* auth = dynamic_cast<const AuthSessionError*>(&error)) return auth->code == 1;
  return false;
}

bool isCancel(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // Caught by reference to keep the dynamic type that the casts need.
    return isCancel(e);
  } catch (...) {
    return false;
  }
}

}  // namespace vesk
