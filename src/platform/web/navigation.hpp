#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/url.hpp"
#include "platform/web/script_message.hpp"

namespace vesk {

class Download;
class WebView;

enum class RequestCachePolicy { useProtocolCachePolicy, reloadIgnoringLocalCacheData, returnCacheDataElseLoad };

// A request a web view loads. Its URL is absent when the address did not parse.
struct URLRequest {
  std::optional<Url> url;
  RequestCachePolicy cachePolicy = RequestCachePolicy::useProtocolCachePolicy;
  double timeoutInterval = 60;
};

// What a server answered to a navigation, as far as the policy sees it. An
// answer without a status is not an HTTP response (a file, a data address).
struct URLResponse {
  std::optional<Url> url;
  std::string mimeType = "text/html";
  std::optional<int> statusCode;
  std::vector<std::pair<std::string, std::string>> headers;

  bool isHTTP() const { return statusCode.has_value(); }
  // The first header of that name, any case.
  std::optional<std::string> header(std::string_view name) const;
};

enum class NavigationType { linkActivated, formSubmitted, backForward, reload, formResubmitted, other };

struct NavigationAction {
  URLRequest request;
  // The frame the navigation happens in; absent for a new window.
  std::optional<FrameInfo> targetFrame;
  FrameInfo sourceFrame;
  NavigationType navigationType = NavigationType::other;
  // The page asked for a download (a link with a download attribute).
  bool shouldPerformDownload = false;
  // The person started it (a click, a key) or the application loaded it
  // itself; not a page's script running on its own.
  bool isUserInitiated = false;
};

struct NavigationResponse {
  URLResponse response;
  bool isForMainFrame = true;
  bool canShowMIMEType = true;
};

enum class NavigationActionPolicy { cancel, allow, download };
enum class NavigationResponsePolicy { cancel, allow, download };

// A failed load, as the engine reports it.
struct NavigationError {
  static constexpr const char* urlErrorDomain = "NSURLErrorDomain";
  static constexpr const char* webKitErrorDomain = "WebKitErrorDomain";
  static constexpr int cancelled = -999;                          // in the URL domain
  static constexpr int frameLoadInterruptedByPolicyChange = 102;  // in the WebKit domain

  std::string domain;
  int code = 0;
  std::string localizedDescription;

  // The URL domain's error for a URL error code, with the system's sentence.
  static NavigationError url(int code);
  static NavigationError policyChange();
};

// What a web view asks and tells about its navigations. Every method is
// optional: the defaults stand for a delegate that does not implement it. A
// decision handler must be called exactly once.
class NavigationDelegate {
 public:
  virtual ~NavigationDelegate();
  virtual void decidePolicyFor(WebView& webView, const NavigationAction& action,
                               std::function<void(NavigationActionPolicy)> decisionHandler);
  virtual void decidePolicyFor(WebView& webView, const NavigationResponse& response,
                               std::function<void(NavigationResponsePolicy)> decisionHandler);
  virtual void didFailProvisionalNavigation(WebView& webView, const NavigationError& error);
  virtual void didCommit(WebView& webView);
  virtual void didFinish(WebView& webView);
  virtual void webContentProcessDidTerminate(WebView& webView);
  virtual void navigationActionDidBecome(WebView& webView, const NavigationAction& action,
                                         const std::shared_ptr<Download>& download);
  virtual void navigationResponseDidBecome(WebView& webView, const NavigationResponse& response,
                                           const std::shared_ptr<Download>& download);
};

}  // namespace vesk
