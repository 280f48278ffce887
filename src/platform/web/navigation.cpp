/*
 * Supplies the fallback behaviour of a navigation delegate, along with header lookup and
 * ready-made errors. Both policy questions answer their handler before returning, while the
 * notifications do nothing, so a subclass overrides just what it needs. An override of a policy
 * question takes over the duty to call the handler.
 */
#include "platform/web/navigation.hpp"

#include <algorithm>
#include <cctype>

#include "base/errors.hpp"

namespace vesk {
namespace {

// Lengths count as well, since std::equal gets both ends: "Content" does not match "Content-Type".
// The casts matter because std::tolower is undefined for negative values other than EOF, which a
// signed char above 127 would give.
bool sameLetters(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::optional<std::string> URLResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // When a name repeats, the earliest entry wins and later ones are not joined to it.
    if (sameLetters(key, name)) return value;
  }
  return std::nullopt;
}

NavigationError NavigationError::url(int code) {
  return NavigationError{urlErrorDomain, code, URLError::localizedDescription(code)};
}

NavigationError NavigationError::policyChange() {
  return NavigationError{webKitErrorDomain, frameLoadInterruptedByPolicyChange, "Frame load interrupted"};
}

NavigationDelegate::~NavigationDelegate() = default;

void NavigationDelegate::decidePolicyFor(WebView&, const NavigationAction&,
                                         std::function<void(NavigationActionPolicy)> decisionHandler) {
  // Allows even an action with shouldPerformDownload set; a delegate that wants the download has
  // to override this.
  decisionHandler(NavigationActionPolicy::allow);
}

void NavigationDelegate::decidePolicyFor(WebView&, const NavigationResponse& response,
                                         std::function<void(NavigationResponsePolicy)> decisionHandler) {
  // The engine's own default: show what it can, download nothing.
  decisionHandler(response.canShowMIMEType ? NavigationResponsePolicy::allow : NavigationResponsePolicy::cancel);
}

void NavigationDelegate::didFailProvisionalNavigation(WebView&, const NavigationError&) {}
void NavigationDelegate::didCommit(WebView&) {}
void NavigationDelegate::didFinish(WebView&) {}
void NavigationDelegate::webContentProcessDidTerminate(WebView&) {}
void NavigationDelegate::navigationActionDidBecome(WebView&, const NavigationAction&,
                                                   const std::shared_ptr<Download>&) {}
void NavigationDelegate::navigationResponseDidBecome(WebView&, const NavigationResponse&,
                                                     const std::shared_ptr<Download>&) {}

}  // namespace vesk
