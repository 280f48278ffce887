#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/headless/headless_web_engine.hpp"
#include "platform/web/web_view.hpp"

namespace vesk {

// Plays the page and the network for one web view on the headless engine
// (tests): server answers and failed loads, the page's clicks, messages,
// windows, dialogs, downloads and media. Answers that arrive later (a sheet, a
// reply) land in shared slots that the caller reads after draining the main
// queue.
class WebViewDriver {
 public:
  template <typename T>
  using Slot = std::shared_ptr<std::optional<T>>;

  struct Reply {
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
  };

  enum class Target { mainFrame, subFrame, newWindow };

  // Throws std::invalid_argument for a view a live engine shows.
  explicit WebViewDriver(std::shared_ptr<WebView> view);
  WebView& view() const { return *view_; }

  // The provisional load's address, if one is under way.
  std::optional<Url> provisionalURL() const;
  // The server answers the provisional load (its own address unless the
  // response names one), with this status and type.
  void respond(int status = 200, const std::string& mimeType = "text/html",
               std::vector<std::pair<std::string, std::string>> headers = {});
  void respond(const URLResponse& response);
  // The provisional load answers 200 and commits.
  void commit() { respond(); }
  void failProvisional(const NavigationError& error);
  void finish();
  void setTitle(std::optional<std::string> title);
  void terminateContentProcess();
  void setCaptureState(MediaCaptureState microphone, MediaCaptureState camera);

  // A navigation the page starts: a link, a form, a script. A click is the
  // person's.
  void navigate(const NavigationAction& action);
  void clickLink(const std::string& url, Target target = Target::mainFrame, bool download = false);

  // The security origin of a frame showing that address, in the engine's form:
  // scheme and host lower-cased, an IPv6 host in brackets, port 0 for the
  // scheme's default; an opaque origin (empty host) for an address without one.
  static SecurityOrigin securityOriginOf(const Url& url);
  // A frame of the page shown now, with that page's security origin.
  FrameInfo frame(bool mainFrame = true) const;

  // A message the page posts to a named handler, from that frame.
  Slot<Reply> postMessage(const std::string& name, const nlohmann::json& body, std::optional<FrameInfo> frame,
                          ContentWorld world = ContentWorld::page);

  // window.open, after the person's click unless `byPerson` is false; the new
  // web view when the interface made one (it then loads the address).
  std::shared_ptr<WebView> openWindow(const std::string& url, WindowFeatures features = {},
                                      FrameInfo source = FrameInfo{true, std::nullopt}, bool byPerson = true);
  // window.close() in the page.
  void closeWindow();

  Slot<bool> alert(const std::string& message, FrameInfo frame = FrameInfo{true, std::nullopt});
  Slot<bool> confirm(const std::string& message, FrameInfo frame = FrameInfo{true, std::nullopt});
  Slot<std::optional<std::string>> prompt(const std::string& prompt, std::optional<std::string> defaultText,
                                          FrameInfo frame = FrameInfo{true, std::nullopt});
  Slot<std::optional<std::vector<std::filesystem::path>>> runOpenPanel(OpenPanelParameters parameters,
                                                                       FrameInfo frame = FrameInfo{true, std::nullopt});
  Slot<PermissionDecision> requestMediaCapture(const SecurityOrigin& origin, FrameInfo frame, MediaCaptureType type);

  // What the view did.
  const std::vector<std::shared_ptr<Download>>& downloads() const { return engine_->downloads(); }
  std::shared_ptr<Download> lastDownload() const;
  const std::vector<Url>& subframeLoads() const { return engine_->subframeLoads(); }
  const std::vector<NavigationActionPolicy>& actionDecisions() const { return engine_->actionDecisions(); }
  const std::vector<NavigationResponsePolicy>& responseDecisions() const { return engine_->responseDecisions(); }
  // Decision handlers called more than once (a fault of the delegate).
  int repeatedDecisions() const { return engine_->repeatedDecisions(); }

 private:
  std::shared_ptr<WebView> view_;
  // Lives as long as the view.
  HeadlessWebEngine* engine_;
};

}  // namespace vesk
