#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/url.hpp"
#include "platform/web/cookie_store.hpp"
#include "platform/web/navigation.hpp"

namespace vesk {

class WebView;
enum class MediaCaptureState;

// The page engine behind a WebView: on a display the live engine module's (made by
// `vesk_live_make_web_engine`), otherwise the headless one (platform/headless).
// The web view forwards what the application asks of it; the engine drives the
// view's delegate calls (the headless one as its driver plays the page in
// tests). Main queue only.
class WebEngine {
 public:
  using ScriptCompletion = std::function<void(std::optional<nlohmann::json>, std::optional<std::string>)>;

  virtual ~WebEngine();
  virtual void load(const URLRequest& request) = 0;
  virtual void loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) = 0;
  virtual void reload() = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  virtual bool canGoBack() const = 0;
  virtual bool canGoForward() const = 0;
  virtual bool isLoading() const = 0;
  virtual void evaluateJavaScript(const std::string& script, ScriptCompletion completion) = 0;
  virtual void setPageZoom(double zoom) = 0;
  // The web view was put into a window (or taken out): the engine shows the
  // page in a window on screen that follows it.
  virtual void windowChanged() = 0;
};

// What the engine changes in the web view it backs.
class WebEngineHost {
 public:
  static void didCommit(WebView& view, const Url& url);
  // A move inside the committed document (a new fragment, history state).
  static void didChangeURL(WebView& view, const Url& url);
  static void setTitle(WebView& view, std::optional<std::string> title);
  static void setCaptureState(WebView& view, MediaCaptureState microphone, MediaCaptureState camera);
  // The engine behind a web view, live or headless.
  static WebEngine* engineOf(WebView& view);
};

// The cookie jar and data behind a website data store: the live module's on a
// display, the in-memory one (platform/headless) otherwise.
class DataStoreEngine {
 public:
  virtual ~DataStoreEngine();
  virtual void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) = 0;
  virtual void setCookie(const HTTPCookie& cookie, std::function<void()> completion) = 0;
  virtual void deleteCookie(const HTTPCookie& cookie, std::function<void()> completion) = 0;
  virtual void removeAllData(std::function<void()> completion) = 0;
};

}  // namespace vesk
