#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vesk {

class WebView;  // the web view module's type; a message only refers to it
class UserContentController;

// The security origin of a frame: its scheme, host (empty for an opaque origin)
// and port (0 when the scheme's default port is used).
struct SecurityOrigin {
  std::string protocol;
  std::string host;
  int port = 0;
  bool operator==(const SecurityOrigin&) const = default;
};

// What the web engine tells about the frame that posted a message.
struct FrameInfo {
  bool isMainFrame = false;
  std::optional<SecurityOrigin> securityOrigin;  // absent when it cannot be told
};

// One message a page posted to a named script message handler.
struct ScriptMessage {
  std::string name;                    // the handler it was posted to
  nlohmann::json body;                 // the posted value, as the page built it
  std::optional<FrameInfo> frameInfo;  // absent when the frame cannot be told
  std::weak_ptr<WebView> webView;      // the web view it came from, if still there
};

// The answer to a message: a value, or an error text that rejects the page's promise.
using ScriptReply = std::function<void(std::optional<nlohmann::json> value, std::optional<std::string> error)>;

// A handler whose every message gets one reply.
class ScriptMessageHandlerWithReply {
 public:
  virtual ~ScriptMessageHandlerWithReply();
  virtual void userContentController(UserContentController& controller, const ScriptMessage& message,
                                     ScriptReply reply) = 0;
};

}  // namespace vesk
