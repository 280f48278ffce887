/*
 * Drives one WebKitGTK web view for a WebView: the view's requests go down to the engine, and the
 * engine's signals come back as delegate calls and as state reported through WebEngineHost. A
 * navigation passes decidePolicy, which builds an action or a response and leaves the answer to
 * decideAction or decideResponse. A download chosen there is noted in pendingDownload_ until the
 * engine announces it to downloadStarted. Delegates may answer late, so the policy handlers hold
 * the engine's decision and check life_ before they touch this object. On screen the page sits
 * either in a live desktop window or in a GTK window made here.
 */
#include "live/web/live_web_engine.hpp"

#include <algorithm>

#include "base/errors.hpp"
#include "base/live_web_entry_points.hpp"
#include "live/web/engine_values.hpp"
#include "live/web/live_data_store.hpp"
#include "live/web/page_relay.hpp"
#include "platform/web/user_content_controller.hpp"
#include "platform/web/website_data_store.hpp"

namespace vesk::live {
namespace {

// The web view carries a pointer to its engine under this key. The constructor sets it and the
// destructor clears it, so of() gives null once the engine is gone.
constexpr const char* ENGINE_KEY = "vesk-live-engine";

// The web view a page's window.open asked for is made while the engine waits in
// its "create" signal; it must be related to the opener's.
WebKitWebView* openingFrom = nullptr;

// A signal handler from a lambda without captures.
template <typename Fn>
GCallback callback(Fn fn) {
  // The plus sign turns the lambda into a plain function pointer. A lambda with captures has no
  // such form and fails to compile here.
  return reinterpret_cast<GCallback>(+fn);
}

// Takes one more reference on a GObject and gives it back with the last copy of the pointer.
// Answer handlers capture it, because a std::function needs captures that can be copied.
template <typename T>
std::shared_ptr<T> refHeld(T* object) {
  g_object_ref(object);
  return std::shared_ptr<T>(object, [](T* held) { g_object_unref(held); });
}

// Null when the configuration has no store or the store has no live engine; makeWebView then falls
// back to the default context. The cast relies on the store's engine having been made by this
// module.
LiveDataStore* storeOf(WebView& view) {
  auto store = view.configuration().websiteDataStore;
  return store ? static_cast<LiveDataStore*>(store->liveEngine()) : nullptr;
}

// The signal belongs to the context, which several views may share, so the engine is found through
// the download's own web view. A download without a view, or one whose engine is gone, is left
// alone.
void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  WebKitWebView* web = webkit_download_get_web_view(download);
  if (auto* engine = web ? LiveWebEngine::of(web) : nullptr) engine->downloadStarted(download);
}

void watchDownloads(WebKitWebContext* context) {
  // The context itself carries the mark, so a second engine on it does not connect again;
  // otherwise one download would be announced twice.
  if (g_object_get_data(G_OBJECT(context), "vesk-downloads")) return;
  g_object_set_data(G_OBJECT(context), "vesk-downloads", GINT_TO_POINTER(1));
  g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

WebKitWebView* makeWebView(WebView& view, WebKitUserContentManager* content) {
  // A related view shares the opener's context and web process, which the engine demands of a view
  // returned from "create". It shares the opener's settings object as well.
  if (openingFrom) {
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", openingFrom, "user-content-manager",
                                        content, "settings", webkit_web_view_get_settings(openingFrom), nullptr));
  }
  LiveDataStore* store = storeOf(view);
  WebKitWebContext* context = store ? store->context() : webkit_web_context_get_default();
  WebKitSettings* settings = webkit_settings_new();
  auto* made = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  // The view holds its own reference to the settings, so the one from their creation is dropped.
  g_object_unref(settings);
  return made;
}

MediaCaptureState captureOf(WebKitMediaCaptureState state) {
  switch (state) {
    case WEBKIT_MEDIA_CAPTURE_STATE_ACTIVE: return MediaCaptureState::active;
    case WEBKIT_MEDIA_CAPTURE_STATE_MUTED: return MediaCaptureState::muted;
    // Any other state counts as no capture.
    default: return MediaCaptureState::none;
  }
}

}  // namespace

// Keeps a reference to the view, which has to outlive the engine.
LiveWebEngine::LiveWebEngine(WebView& view) : view_(view) {
  content_ = webkit_user_content_manager_new();
  web_ = makeWebView(view, content_);
  // Sinking the floating reference makes this object an owner, so the page survives being taken
  // out of one window and put into another.
  g_object_ref_sink(web_);
  g_object_set_data(G_OBJECT(web_), ENGINE_KEY, this);
  watchDownloads(webkit_web_view_get_context(web_));
  // An opened view uses the opener's settings object, which has been through this already; a
  // second pass would add the application's name to the user agent again.
  if (!openingFrom) applySettings();
  connectSignals();
}

LiveWebEngine::~LiveWebEngine() {
  // Comes first, while the members are intact: it takes the page out of a live window, or removes
  // the window observers that call back into this object.
  detachWindow();
  // From here no signal of the web view reaches this object, whatever the destruction below sets
  // off.
  g_signal_handlers_disconnect_by_data(web_, this);
  g_object_set_data(G_OBJECT(web_), ENGINE_KEY, nullptr);
  // Downloads still running are let go: their signals no longer come here, and the reference taken
  // in downloadStarted is returned.
  for (auto& [download, running] : downloads_) {
    g_signal_handlers_disconnect_by_data(download, this);
    g_object_unref(download);
  }
  if (window_) {
    // The page may still be a child of this window and be destroyed along with it; the reference
    // held in web_ keeps its memory until the release below.
    gtk_widget_destroy(window_);
    g_object_unref(window_);
  }
  g_object_unref(web_);
  g_object_unref(content_);
}

// Null for a web view that no engine has claimed.
LiveWebEngine* LiveWebEngine::of(WebKitWebView* web) {
  return static_cast<LiveWebEngine*>(g_object_get_data(G_OBJECT(web), ENGINE_KEY));
}

void LiveWebEngine::applySettings() {
  const WebViewConfiguration& configuration = view_.configuration();
  WebKitSettings* settings = webkit_web_view_get_settings(web_);
  // The name is added to the engine's own user agent, not put in its place: "Engine" with the name
  // "App" becomes "Engine App".
  std::string agent = webkit_settings_get_user_agent(settings);
  if (!configuration.applicationNameForUserAgent.empty()) agent += " " + configuration.applicationNameForUserAgent;
  webkit_settings_set_user_agent(settings, agent.c_str());
  // The engine has one switch for all media, so any value other than none makes playback wait for
  // a gesture.
  webkit_settings_set_media_playback_requires_user_gesture(
      settings, configuration.mediaTypesRequiringUserActionForPlayback != MediaTypes::none);
  webkit_settings_set_enable_fullscreen(settings, configuration.preferences->elementFullscreenEnabled);
  webkit_settings_set_javascript_can_open_windows_automatically(
      settings, configuration.preferences->javaScriptCanOpenWindowsAutomatically);
  // Capture is off in this engine by default; the service's page is a voice
  // agent. Who may capture is decided in permission().
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

// Ties the web view's signals to the methods below. The lambdas just unpack the user data, and for
// signals with a boolean result they pass the method's answer on: TRUE means handled here, FALSE
// leaves the matter to the engine's default.
void LiveWebEngine::connectSignals() {
  g_signal_connect(web_, "decide-policy",
                   callback([](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                               gpointer self) -> gboolean {
                     return static_cast<LiveWebEngine*>(self)->decidePolicy(decision, type);
                   }),
                   this);
  g_signal_connect(web_, "load-changed", callback([](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     static_cast<LiveWebEngine*>(self)->loadChanged(event);
                   }),
                   this);
  g_signal_connect(
      web_, "load-failed",
      callback([](WebKitWebView*, WebKitLoadEvent event, gchar*, GError* error, gpointer self) -> gboolean {
        static_cast<LiveWebEngine*>(self)->loadFailed(event, error);
        return TRUE;  // the window shows its own page for a failure
      }),
      this);
  g_signal_connect(web_, "web-process-terminated",
                   callback([](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                     static_cast<LiveWebEngine*>(self)->processTerminated();
                   }),
                   this);
  g_signal_connect(web_, "notify::title", callback([](WebKitWebView*, GParamSpec*, gpointer self) {
                     static_cast<LiveWebEngine*>(self)->titleChanged();
                   }),
                   this);
  g_signal_connect(web_, "notify::uri", callback([](WebKitWebView*, GParamSpec*, gpointer self) {
                     static_cast<LiveWebEngine*>(self)->uriChanged();
                   }),
                   this);
  // Both properties lead to the same method, which reads the two states together.
  for (const char* capture : {"notify::camera-capture-state", "notify::microphone-capture-state"}) {
    g_signal_connect(web_, capture, callback([](WebKitWebView*, GParamSpec*, gpointer self) {
                       static_cast<LiveWebEngine*>(self)->captureChanged();
                     }),
                     this);
  }
  g_signal_connect(web_, "create",
                   callback([](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
                     return static_cast<LiveWebEngine*>(self)->create(action);
                   }),
                   this);
  g_signal_connect(web_, "ready-to-show",
                   callback([](WebKitWebView*, gpointer self) { static_cast<LiveWebEngine*>(self)->readyToShow(); }),
                   this);
  g_signal_connect(web_, "close",
                   callback([](WebKitWebView*, gpointer self) { static_cast<LiveWebEngine*>(self)->closeRequested(); }),
                   this);
  g_signal_connect(web_, "script-dialog",
                   callback([](WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) -> gboolean {
                     return static_cast<LiveWebEngine*>(self)->scriptDialog(dialog);
                   }),
                   this);
  // When the method returns false, the engine shows its own file chooser.
  g_signal_connect(web_, "run-file-chooser",
                   callback([](WebKitWebView*, WebKitFileChooserRequest* request, gpointer self) -> gboolean {
                     return static_cast<LiveWebEngine*>(self)->fileChooser(request);
                   }),
                   this);
  g_signal_connect(web_, "user-message-received",
                   callback([](WebKitWebView*, WebKitUserMessage* message, gpointer self) -> gboolean {
                     return static_cast<LiveWebEngine*>(self)->messageReceived(message);
                   }),
                   this);
  g_signal_connect(web_, "permission-request",
                   callback([](WebKitWebView*, WebKitPermissionRequest* request, gpointer self) -> gboolean {
                     return static_cast<LiveWebEngine*>(self)->permission(request);
                   }),
                   this);
}

// Mirrors the view's user scripts into the engine's content manager. The
// handlers need no mirror: the page's messages come through the web process
// extension (see page_relay.hpp) to messageReceived. The window adds its scripts
// after the view is made, so this runs before every load.
void LiveWebEngine::syncContent() {
  auto controller = view_.configuration().userContentController;
  if (!controller) return;
  const auto& scripts = controller->userScripts();
  // The number of scripts is the whole test for a change. With two installed and three in the list
  // all three go in again; with equal numbers there is nothing to do, which keeps the call before
  // each load cheap.
  if (scripts.size() == scriptsInstalled_) return;
  scriptsInstalled_ = scripts.size();
  // All scripts leave before the list is added again, so none is in twice and their order follows
  // the controller's.
  webkit_user_content_manager_remove_all_scripts(content_);
  for (const auto& script : scripts) {
    auto frames =
        script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
    auto time = script.injectionTime == UserScriptInjectionTime::atDocumentStart
                    ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                    : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END;
    // A script of another world than the page's goes into the bridge's world. It sees the same
    // document there, but its variables are apart from those of the page's own scripts.
    WebKitUserScript* made =
        script.world == ContentWorld::page
            ? webkit_user_script_new(script.source.c_str(), frames, time, nullptr, nullptr)
            : webkit_user_script_new_for_world(script.source.c_str(), frames, time, BRIDGE_WORLD, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, made);
    // The content manager keeps the script, so the reference from its creation is dropped.
    webkit_user_script_unref(made);
  }
}

void LiveWebEngine::load(const URLRequest& request) {
  syncContent();
  // Read again at each request, since the view's setting may change after the engine was made.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(web_), view_.isInspectable);
  // A request without an address still brings the scripts and settings up to date, but loads
  // nothing.
  if (!request.url) return;
  std::string address = request.url->toString();
  // Must be set before the engine is asked to load: decidePolicy compares the address with this to
  // know the application's own load for the main frame's.
  ownLoad_ = address;
  WebKitURIRequest* made = webkit_uri_request_new(address.c_str());
  webkit_web_view_load_request(web_, made);
  g_object_unref(made);
}

void LiveWebEngine::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) {
  syncContent();
  // The engine asks its policy question for loaded text under the base address, so that is the
  // address to recognise; without a base it is the blank page's.
  std::string base = baseURL ? baseURL->toString() : "about:blank";
  ownLoad_ = base;
  webkit_web_view_load_html(web_, html.c_str(), baseURL ? base.c_str() : nullptr);
}

void LiveWebEngine::reload() {
  syncContent();
  // A reload asks for the present address again, so it is announced as the application's own load
  // too. A view that has loaded nothing has no address to note.
  if (const char* uri = webkit_web_view_get_uri(web_)) ownLoad_ = uri;
  webkit_web_view_reload(web_);
}

// A step through history is not noted in ownLoad_. decidePolicy therefore judges it as a frame's
// action at first, and as the main frame's when the response arrives.
void LiveWebEngine::goBack() {
  if (!webkit_web_view_can_go_back(web_)) return;
  webkit_web_view_go_back(web_);
}

void LiveWebEngine::goForward() {
  if (!webkit_web_view_can_go_forward(web_)) return;
  webkit_web_view_go_forward(web_);
}

bool LiveWebEngine::canGoBack() const { return webkit_web_view_can_go_back(web_); }
bool LiveWebEngine::canGoForward() const { return webkit_web_view_can_go_forward(web_); }

void LiveWebEngine::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
  // The engine takes a C callback, which cannot capture, so the completion travels on the heap.
  // Without a completion the pointer is null and the callback just ends the operation.
  auto* carried = completion ? new ScriptCompletion(std::move(completion)) : nullptr;
  // The three nulls after the length choose the page's own script world, no source name and no way
  // to cancel. The callback does not use this object, so it may run after the engine is gone.
  webkit_web_view_evaluate_javascript(
      web_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Owns the completion from the first line, so it is freed however the script ended.
        std::unique_ptr<ScriptCompletion> done(static_cast<ScriptCompletion*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::optional<nlohmann::json> json = jsonOf(value);
        std::optional<std::string> failure;
        // The message is copied before the error is freed below. An error without a text still
        // gives the caller one, since a present string is what marks a failure.
        if (error) failure = error->message ? error->message : "script failed";
        if (value) g_object_unref(value);
        if (error) g_error_free(error);
        if (done && *done) (*done)(std::move(json), std::move(failure));
      },
      carried);
}

void LiveWebEngine::setPageZoom(double zoom) { webkit_web_view_set_zoom_level(web_, zoom); }

// The engine names no sending frame; what reaches the application comes from
// the top document (see page_relay.hpp), so its origin is the committed
// main-frame address's.
FrameInfo LiveWebEngine::mainFrameInfo() const {
  // Before the first commit there is no address, and the origin stays empty. A caller that needs
  // the origin has to check committedURL_ first, as permission() does.
  FrameInfo frame{true, std::nullopt};
  if (committedURL_) frame.securityOrigin = originOf(*committedURL_);
  return frame;
}

// Puts the engine's action in the delegates' terms. The target frame is the caller's judgement,
// handed in as mainFrame; decidePolicy afterwards sets its own value for isUserInitiated, and
// create() clears the target.
NavigationAction LiveWebEngine::actionOf(WebKitNavigationAction* action, bool mainFrame) const {
  NavigationAction made;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  made.request.url = urlOf(request ? webkit_uri_request_get_uri(request) : nullptr);
  made.navigationType = navigationTypeOf(webkit_navigation_action_get_navigation_type(action));
  made.isUserInitiated = webkit_navigation_action_is_user_gesture(action);
  made.sourceFrame = mainFrameInfo();
  if (mainFrame) made.targetFrame = FrameInfo{true, std::nullopt};
  if (!mainFrame) made.targetFrame = FrameInfo{false, std::nullopt};
  return made;
}

bool LiveWebEngine::decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // A link that targets a new window: the "create" signal that follows applies
    // the window's rule for new windows.
    webkit_policy_decision_use(decision);
    // True tells the engine that the decision is dealt with here, whether it has been answered
    // already or will be later.
    return true;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    NavigationResponse response{responseOf(webkit_response_policy_decision_get_response(answer)),
                                static_cast<bool>(webkit_response_policy_decision_is_main_frame_main_resource(answer)),
                                static_cast<bool>(webkit_response_policy_decision_is_mime_type_supported(answer))};
    // Stays empty for a frame's answer, which decideResponse then settles by the response rule
    // alone.
    std::optional<NavigationAction> asMain;
    if (response.isForMainFrame) {
      // Here the engine says the load is the main frame's, whatever its action
      // was judged as: the main frame's rule for actions runs again on it.
      WebKitURIRequest* asked = webkit_response_policy_decision_get_request(answer);
      NavigationAction action;
      action.request.url = urlOf(asked ? webkit_uri_request_get_uri(asked) : nullptr);
      // If the request names no address, the response's own is judged instead.
      if (!action.request.url) action.request.url = response.response.url;
      action.targetFrame = FrameInfo{true, std::nullopt};
      action.sourceFrame = mainFrameInfo();
      // Each load the person started is known by its own address.
      const char* askedURI = asked ? webkit_uri_request_get_uri(asked) : nullptr;
      // erase() gives 1 when a gesture had started a load of this address and takes the entry out,
      // so one gesture vouches for one response. Say a click runs a script that moves the page to
      // A: the action adds A below, and the answer from A finds it here and counts as the
      // person's.
      action.isUserInitiated = askedURI && startedByPerson_.erase(askedURI) > 0;
      asMain = action;
    }
    decideResponse(decision, response, asMain);
    return true;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // A missing address becomes an empty text, since a string cannot be built from null.
  std::string address = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  // The engine does not tell the frame an action targets. The application's own
  // loads are the main frame's, and so are the person's clicks on links and
  // forms (an address of another site then goes to the browser without a
  // request to it). Any other action is judged as a frame's now, and as the
  // main frame's when the engine says its answer is the main frame's (above).
  bool own = ownLoad_ && *ownLoad_ == address;
  // Used up by the first match. A frame that asks for the same address later is then not mistaken
  // for the application's load.
  if (own) ownLoad_.reset();
  bool gesture = webkit_navigation_action_is_user_gesture(action);
  WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  // A gesture alone is not enough: a script that changes the address during a click has another
  // navigation type, and it may be acting on a frame.
  bool clicked =
      gesture && (kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED);
  bool mainFrame = own || clicked;
  NavigationAction made = actionOf(action, mainFrame);
  // The application's own loads count as started by the person, in addition to those with a
  // gesture.
  made.isUserInitiated = own || gesture;
  // Kept for the response, where the engine says at last whether the load was the main frame's.
  // Loads already judged as the main frame's do not need it.
  if (!mainFrame && gesture) startedByPerson_.insert(address);
  decideAction(decision, made);
  return true;
}

void LiveWebEngine::decideAction(WebKitPolicyDecision* decision, const NavigationAction& action) {
  // The delegate may answer after the signal has returned; this reference keeps the engine's
  // decision valid until then.
  auto held = refHeld(decision);
  // Shared by the copies of the handler, so the first answer counts and later ones do nothing.
  auto decided = std::make_shared<bool>(false);
  auto handler = [this, life = std::weak_ptr(life_), held, decided, action](NavigationActionPolicy policy) {
    if (*decided) return;
    *decided = true;
    // When the engine object has been destroyed, this must not be used any more. The decision is
    // still refused so that the navigation does not hang on it.
    if (life.expired()) {
      webkit_policy_decision_ignore(held.get());
      return;
    }
    if (policy == NavigationActionPolicy::cancel) {
      webkit_policy_decision_ignore(held.get());
      return;
    }
    if (policy == NavigationActionPolicy::download) {
      // Noted before the engine is told, so that downloadStarted finds which action the download
      // came from.
      pendingDownload_ = PendingDownload{action, std::nullopt};
      webkit_policy_decision_download(held.get());
      return;
    }
    webkit_policy_decision_use(held.get());
  };
  if (auto delegate = view_.navigationDelegate()) {
    delegate->decidePolicyFor(view_, action, handler);
    return;
  }
  // With no delegate to ask, the navigation goes ahead.
  handler(NavigationActionPolicy::allow);
}

// The answer's rule first (a download never commits); a main frame's answer it
// allows then goes through the main frame's rule for actions too.
void LiveWebEngine::decideResponse(WebKitPolicyDecision* decision, const NavigationResponse& response,
                                   const std::optional<NavigationAction>& asMain) {
  // Held, and answered once, in the same way as in decideAction.
  auto held = refHeld(decision);
  auto decided = std::make_shared<bool>(false);
  auto handler = [this, life = std::weak_ptr(life_), held, decided, response, asMain](NavigationResponsePolicy policy) {
    if (*decided) return;
    *decided = true;
    if (life.expired()) {
      webkit_policy_decision_ignore(held.get());
      return;
    }
    if (policy == NavigationResponsePolicy::download) {
      // A download leaves the page as it is, so the main frame's rule for actions is not asked.
      pendingDownload_ = PendingDownload{std::nullopt, response};
      webkit_policy_decision_download(held.get());
      return;
    }
    auto delegate = view_.navigationDelegate();
    // A frame's answer, or one with no delegate left to ask, is settled by the response policy
    // alone.
    if (!asMain || !delegate) {
      if (policy == NavigationResponsePolicy::cancel) webkit_policy_decision_ignore(held.get());
      if (policy == NavigationResponsePolicy::allow) webkit_policy_decision_use(held.get());
      return;
    }
    // The action's rule runs even for an answer already refused: what it does
    // besides (handing an address the person asked for to the browser, a new
    // session for a login page) is owed to the main frame's navigation.
    auto judged = std::make_shared<bool>(false);
    // This second answer may come later too and has its own once-only flag. It does not capture
    // this, just what it needs to answer.
    delegate->decidePolicyFor(view_, *asMain, [life, held, judged, policy](NavigationActionPolicy again) {
      if (*judged) return;
      *judged = true;
      // The page loads when both rules allow it. A response already refused stays refused even if
      // the action is allowed, and a download answer to the action counts as a refusal here.
      if (life.expired() || again != NavigationActionPolicy::allow || policy != NavigationResponsePolicy::allow) {
        webkit_policy_decision_ignore(held.get());
        return;
      }
      webkit_policy_decision_use(held.get());
    });
  };
  if (auto delegate = view_.navigationDelegate()) {
    delegate->decidePolicyFor(view_, response, handler);
    return;
  }
  // Without a delegate the engine's ability to show the type decides; what it cannot show is
  // dropped rather than downloaded.
  handler(response.canShowMIMEType ? NavigationResponsePolicy::allow : NavigationResponsePolicy::cancel);
}

void LiveWebEngine::loadChanged(WebKitLoadEvent event) {
  switch (event) {
    // While this is set the web view's address may be one that has not committed, and uriChanged
    // ignores it.
    case WEBKIT_LOAD_STARTED: provisional_ = true; break;
    case WEBKIT_LOAD_REDIRECTED: break;
    case WEBKIT_LOAD_COMMITTED: {
      provisional_ = false;
      committed_ = true;
      // What frames started is left for them; the set stays small.
      if (startedByPerson_.size() > 64) startedByPerson_.clear();
      // An address that cannot be parsed leaves committedURL_ empty, and the view is told of the
      // blank page instead. With no committed address, permission() refuses capture.
      committedURL_ = urlOf(webkit_web_view_get_uri(web_));
      WebEngineHost::didCommit(view_, committedURL_.value_or(*Url::parse("about:blank")));
      followTitle();
      break;
    }
    case WEBKIT_LOAD_FINISHED:
      if (auto delegate = view_.navigationDelegate()) delegate->didFinish(view_);
      break;
  }
}

void LiveWebEngine::loadFailed(WebKitLoadEvent event, const GError* error) {
  // A failure after the commit concerns a page that is already showing, so the delegate is not
  // told; the flag is cleared in both cases.
  bool beforeCommit = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
  provisional_ = false;
  if (!beforeCommit) return;
  if (auto delegate = view_.navigationDelegate()) delegate->didFailProvisionalNavigation(view_, errorOf(error));
}

void LiveWebEngine::processTerminated() {
  // A load under way died with the process. Left set, the flag would keep uriChanged silent until
  // another load commits.
  provisional_ = false;
  if (auto delegate = view_.navigationDelegate()) delegate->webContentProcessDidTerminate(view_);
}

void LiveWebEngine::titleChanged() {
  const char* title = webkit_web_view_get_title(web_);
  // A missing title and an empty one are both reported as none.
  WebEngineHost::setTitle(view_, title && *title ? std::optional<std::string>(title) : std::nullopt);
  followTitle();
}

// Catches changes of address without a new load, such as a fragment or an entry a script adds to
// the history. During a load, and before the first commit, it stays silent; loadChanged reports
// the address at the commit.
void LiveWebEngine::uriChanged() {
  if (provisional_ || !committed_) return;
  auto url = urlOf(webkit_web_view_get_uri(web_));
  if (!url) return;
  committedURL_ = url;
  WebEngineHost::didChangeURL(view_, *url);
}

void LiveWebEngine::captureChanged() {
  // The signal may be for either device, so both states are read; the microphone goes first in the
  // call.
  WebEngineHost::setCaptureState(view_, captureOf(webkit_web_view_get_microphone_capture_state(web_)),
                                 captureOf(webkit_web_view_get_camera_capture_state(web_)));
}

GtkWidget* LiveWebEngine::create(WebKitNavigationAction* action) {
  auto delegate = view_.uiDelegate();
  // Returning null refuses the page its new window.
  if (!delegate) return nullptr;
  NavigationAction made = actionOf(action, true);
  // An action without a target frame is how the delegate sees that a new window is wanted.
  made.targetFrame.reset();
  WebKitWebView* previous = openingFrom;
  // The delegate makes a WebView during the call below, and the constructor of its engine reads
  // this variable to relate the two views. It has to be put back straight after, or an unrelated
  // view made later would be tied to this page.
  openingFrom = web_;
  // The size the page asked for is known only once the new view is ready to
  // show (see readyToShow).
  auto opened = delegate->createWebView(view_, view_.configuration(), made, WindowFeatures{});
  // Back to the earlier value and not simply to null, in case this call is nested in another
  // opening.
  openingFrom = previous;
  if (!opened) return nullptr;
  // The cast gives null when the new view has no engine of this kind, and the page then gets no
  // window.
  auto* engine = dynamic_cast<LiveWebEngine*>(WebEngineHost::engineOf(*opened));
  if (!engine) return nullptr;
  // The engine loads the opened address by itself and not through load(), so the scripts have to
  // be installed before the view is handed over.
  engine->syncContent();
  return GTK_WIDGET(engine->web_);
}

// The size a page gave window.open is known only now: the window takes it, as
// it would have when it was made.
void LiveWebEngine::readyToShow() {
  auto shown = view_.window();
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(web_);
  if (!shown || !properties) return;
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(properties, &asked);
  // A width or height of 0 means the page named no size; the window keeps the one it has.
  if (asked.width <= 0 || asked.height <= 0) return;
  shown->setContentSize({static_cast<double>(asked.width), static_cast<double>(asked.height)});
  // Just the engine's own GTK window is resized here; a live desktop window is left to
  // setContentSize above.
  if (window_) gtk_window_resize(GTK_WINDOW(window_), asked.width, asked.height);
}

void LiveWebEngine::closeRequested() {
  if (auto delegate = view_.uiDelegate()) delegate->webViewDidClose(view_);
}

bool LiveWebEngine::scriptDialog(WebKitScriptDialog* dialog) {
  auto delegate = view_.uiDelegate();
  // Without a delegate the engine shows its own dialog.
  if (!delegate) return false;
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  std::string message = webkit_script_dialog_get_message(dialog) ? webkit_script_dialog_get_message(dialog) : "";
  FrameInfo frame = mainFrameInfo();
  // A dialog answered while the signal runs is the engine's to close; one
  // answered later is closed here once its answer is given.
  auto inSignal = std::make_shared<bool>(true);
  webkit_script_dialog_ref(dialog);
  // The last copy of held runs this. Answered within the signal, the reset below drops the last
  // copy while the flag is still true, so the dialog is just released. Answered later, the flag is
  // false by then, and the dialog is closed before its release. An answer handler thrown away
  // unused counts as an answer too, so the page does not wait forever.
  auto held = std::shared_ptr<WebKitScriptDialog>(dialog, [inSignal](WebKitScriptDialog* d) {
    if (!*inSignal) webkit_script_dialog_close(d);
    webkit_script_dialog_unref(d);
  });
  bool handled = true;
  switch (type) {
    // An alert has no result to set; the handler is there to hold the dialog until the delegate
    // lets go of it.
    case WEBKIT_SCRIPT_DIALOG_ALERT: delegate->runJavaScriptAlertPanel(view_, message, frame, [held] {}); break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      delegate->runJavaScriptConfirmPanel(
          view_, message, frame, [held](bool ok) { webkit_script_dialog_confirm_set_confirmed(held.get(), ok); });
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT: {
      const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
      std::optional<std::string> defaultText = initial ? std::optional<std::string>(initial) : std::nullopt;
      delegate->runJavaScriptTextInputPanel(view_, message, defaultText, frame,
                                            [held](std::optional<std::string> text) {
                                              // No text set answers the page's null.
                                              if (text) webkit_script_dialog_prompt_set_text(held.get(), text->c_str());
                                            });
      break;
    }
    default: handled = false;  // leaving the page is the engine's own question
  }
  // This copy must go before the flag changes. The other way round, a dialog already answered
  // would be closed here although the engine closes it itself.
  held.reset();
  *inSignal = false;
  return handled;
}

bool LiveWebEngine::fileChooser(WebKitFileChooserRequest* request) {
  auto delegate = view_.uiDelegate();
  if (!delegate) return false;
  // The person may take a while to choose, so the request is kept alive until the panel answers.
  auto held = refHeld(request);
  OpenPanelParameters parameters{static_cast<bool>(webkit_file_chooser_request_get_select_multiple(request)), false};
  delegate->runOpenPanel(view_, parameters, mainFrameInfo(),
                         [held](std::optional<std::vector<std::filesystem::path>> files) {
                           // No answer and an empty list both mean that nothing was chosen.
                           if (!files || files->empty()) {
                             webkit_file_chooser_request_cancel(held.get());
                             return;
                           }
                           // The engine wants a null-terminated array of C strings. All the texts
                           // are gathered before a pointer is taken, because growing the first
                           // vector moves its strings and would leave earlier pointers dangling.
                           std::vector<std::string> texts;
                           for (const auto& file : *files) texts.push_back(file.string());
                           std::vector<const gchar*> list;
                           for (const auto& text : texts) list.push_back(text.c_str());
                           list.push_back(nullptr);
                           webkit_file_chooser_request_select_files(held.get(), list.data());
                         });
  return true;
}

bool LiveWebEngine::permission(WebKitPermissionRequest* request) {
  if (!WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) return false;  // the engine's default: refused
  auto delegate = view_.uiDelegate();
  auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
  bool audio = webkit_user_media_permission_is_for_audio_device(media);
  bool video = webkit_user_media_permission_is_for_video_device(media);
  // Refused outright when there is nobody to decide, when neither camera nor microphone is wanted,
  // or when no page has committed. The last test also ensures that the origin used further down is
  // present.
  if (!delegate || (!audio && !video) || !committedURL_) {
    webkit_permission_request_deny(request);
    return true;
  }
  // Both devices give the combined type, video alone the camera; what remains is audio alone,
  // since the case of neither has been refused above.
  MediaCaptureType type = audio && video ? MediaCaptureType::cameraAndMicrophone
                          : video        ? MediaCaptureType::camera
                                         : MediaCaptureType::microphone;
  auto held = refHeld(request);
  // The engine does not tell the asking frame, but only a main frame can ask:
  // the web process extension takes capture away from every other frame
  // (page_relay.hpp). So the request is the main frame's.
  FrameInfo frame = mainFrameInfo();
  // The delegate is given the origin of the committed page; the request is held until it decides.
  delegate->requestMediaCapturePermission(view_, *frame.securityOrigin, frame, type,
                                          [held](PermissionDecision decision) {
                                            // Nobody is asked here: only a grant allows.
                                            if (decision == PermissionDecision::grant) {
                                              webkit_permission_request_allow(held.get());
                                            } else {
                                              webkit_permission_request_deny(held.get());
                                            }
                                          });
  return true;
}

// A message the page's main frame posted, relayed by the web process extension
// to this page's own view with the posting document's origin.
bool LiveWebEngine::messageReceived(WebKitUserMessage* message) {
  if (g_strcmp0(webkit_user_message_get_name(message), RELAY_MESSAGE) != 0) return false;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // The shape is checked before the values are read, because reading a variant with a format that
  // does not fit it is a programming error in GLib. Returning false leaves the message unhandled.
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return false;
  const char* name = nullptr;
  const char* body = nullptr;
  const char* origin = nullptr;
  // The ampersands borrow the three strings from the message instead of copying them, so they last
  // as long as the message does.
  g_variant_get(parameters, "(&s&s&s)", &name, &body, &origin);
  auto held = refHeld(message);
  // The reply is a pair of a failure flag and a text: TRUE with the error's message, or FALSE with
  // the result as JSON. A handler that gives neither is answered with the JSON text null.
  auto answer = [held](std::optional<nlohmann::json> result, std::optional<std::string> error) {
    GVariant* reply = error ? g_variant_new("(bs)", TRUE, error->c_str())
                            : g_variant_new("(bs)", FALSE, result ? result->dump().c_str() : "null");
    webkit_user_message_send_reply(held.get(), webkit_user_message_new(RELAY_REPLY, reply));
  };
  auto controller = view_.configuration().userContentController;
  if (!controller) {
    // Replying with an error keeps the sender from waiting for an answer nobody would give.
    answer(std::nullopt, std::string("no handler named ") + name);
    return true;
  }
  // The origin comes with the message and not from mainFrameInfo(), so it is that of the document
  // that posted, even if the view has moved on since.
  FrameInfo frame{true, std::nullopt};
  // An opaque origin ("null") is no server's.
  auto posting = urlOf(origin);
  frame.securityOrigin = posting ? originOf(*posting) : SecurityOrigin{};
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  // A body that is not valid JSON is passed on as a null value: the parser is told not to throw.
  // The view goes in weakly, so a message that is kept does not keep the view alive.
  ScriptMessage made{name, parsed.is_discarded() ? nlohmann::json() : parsed, frame, view_.weak_from_this()};
  controller->post(ContentWorld::page, made, answer);
  return true;
}

void LiveWebEngine::downloadStarted(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  URLRequest original{urlOf(request ? webkit_uri_request_get_uri(request) : nullptr)};
  auto made = std::make_shared<Download>(original);
  // Taken and cleared in one go, so that a later download is not credited to this answer.
  PendingDownload from = pendingDownload_.value_or(PendingDownload{});
  pendingDownload_.reset();
  // The delegate hears of the download before the signals below are connected. This is its chance
  // to give the Download a delegate of its own, which "decide-destination" asks for.
  if (auto delegate = view_.navigationDelegate()) {
    if (from.response) {
      delegate->navigationResponseDidBecome(view_, *from.response, made);
    } else {
      // A download that no policy answer started, such as one from the engine's own menu, gets an
      // action made up from its request.
      NavigationAction action =
          from.action.value_or(NavigationAction{original, FrameInfo{true, std::nullopt}, mainFrameInfo()});
      delegate->navigationActionDidBecome(view_, action, made);
    }
  }
  // Returned when "finished" arrives, or in the destructor for a download still running then.
  g_object_ref(download);
  downloads_[download] = RunningDownload{made, from.response ? from.response->response : URLResponse{}};
  // The file is created exclusively: one that appeared meanwhile fails the
  // download instead of being written over.
  webkit_download_set_allow_overwrite(download, FALSE);
  g_signal_connect(download, "decide-destination",
                   callback([](WebKitDownload* download, gchar* suggested, gpointer self) -> gboolean {
                     auto* engine = static_cast<LiveWebEngine*>(self);
                     auto found = engine->downloads_.find(download);
                     if (found == engine->downloads_.end()) return FALSE;
                     auto delegate = found->second.download->delegate();
                     // With nobody to name a file the download is cancelled; TRUE keeps the engine
                     // from choosing a place by itself.
                     if (!delegate) {
                       webkit_download_cancel(download);
                       return TRUE;
                     }
                     URLResponse response = found->second.response;
                     // By now the server may have answered, and that answer is newer than the one
                     // stored when the download began.
                     if (WebKitURIResponse* answer = webkit_download_get_response(download)) {
                       response = responseOf(answer);
                     }
                     // The destination is chosen at once: the engine waits for
                     // it only while this signal runs.
                     bool chosen = false;
                     // The handler refers to a local variable, so the delegate has to call it
                     // before it returns. If it has not done so, the test below cancels the
                     // download.
                     delegate->decideDestination(*found->second.download, response, suggested ? suggested : "",
                                                 [download, &chosen](std::optional<std::filesystem::path> path) {
                                                   chosen = true;
                                                   if (path) {
                                                     webkit_download_set_destination(download, path->c_str());
                                                   } else {
                                                     webkit_download_cancel(download);
                                                   }
                                                 });
                     if (!chosen) webkit_download_cancel(download);
                     return TRUE;
                   }),
                   this);
  g_signal_connect(download, "failed", callback([](WebKitDownload* download, GError* error, gpointer self) {
                     auto* engine = static_cast<LiveWebEngine*>(self);
                     auto found = engine->downloads_.find(download);
                     if (found == engine->downloads_.end()) return;
                     // The engine sends "finished" after a failure too; this mark keeps that
                     // signal from reporting a success.
                     found->second.failed = true;
                     auto held = found->second.download;
                     // A cancelled download is no error for the delegate, whether it was cancelled
                     // here or elsewhere.
                     if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
                     NavigationError failure{NavigationError::urlErrorDomain, URLError::unknown,
                                             error && error->message ? error->message : "the download failed"};
                     if (auto delegate = held->delegate()) delegate->didFailWithError(*held, failure, std::nullopt);
                   }),
                   this);
  g_signal_connect(download, "finished", callback([](WebKitDownload* download, gpointer self) {
                     auto* engine = static_cast<LiveWebEngine*>(self);
                     auto found = engine->downloads_.find(download);
                     if (found == engine->downloads_.end()) return;
                     // Copied out before the entry is erased, because the delegate is called
                     // afterwards and needs the Download alive.
                     RunningDownload running = found->second;
                     g_signal_handlers_disconnect_by_data(download, self);
                     engine->downloads_.erase(found);
                     if (!running.failed) {
                       if (auto delegate = running.download->delegate()) delegate->downloadDidFinish(*running.download);
                     }
                     // Comes last: it returns the reference taken when the download started, and
                     // the object may go with it.
                     g_object_unref(download);
                   }),
                   this);
}

// The window on screen. A window on the desktop holds the page as its content,
// and shows, hides and titles itself; only a window without a desktop counterpart
// gets a GTK window of the engine's own, of its size and title, shown while that
// window is on screen.
void LiveWebEngine::windowChanged() {
  auto window = view_.window();
  // Also ends here when there is no window now and none before. Otherwise the old window is always
  // detached before the new one is taken.
  if (window == shownIn_.lock()) return;
  detachWindow();
  if (!window) return;
  shownIn_ = window;
  GtkWidget* page = GTK_WIDGET(web_);
  if (window->isLive()) {
    // A GTK widget has one parent at a time, so the page leaves its old one first; the reference
    // in web_ keeps it alive in between.
    if (GtkWidget* parent = gtk_widget_get_parent(page)) gtk_container_remove(GTK_CONTAINER(parent), page);
    window->setNativeContent(page);
    gtk_widget_show(page);
    // Tells detachWindow to give the content back to that window; on this path there are no
    // observers to remove.
    heldByLiveWindow_ = true;
    return;
  }
  // Made once and kept for later windows; detachWindow hides it and the destructor destroys it.
  if (!window_) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(window_);
    g_signal_connect(window_, "delete-event", callback([](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       auto* engine = static_cast<LiveWebEngine*>(self);
                       // The person's close goes through the window's own rules.
                       if (auto shown = engine->shownIn_.lock()) shown->performClose();
                       return TRUE;
                     }),
                     this);
  }
  if (gtk_widget_get_parent(page) != window_) {
    if (GtkWidget* parent = gtk_widget_get_parent(page)) gtk_container_remove(GTK_CONTAINER(parent), page);
    gtk_container_add(GTK_CONTAINER(window_), page);
    gtk_widget_show(page);
  }
  appkit::Rect content = window->contentRect();
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(content.width()),
                              static_cast<int>(content.height()));
  appkit::Size least = window->minSize();
  // The hint is set when both measures are positive, so a window without a full minimum gets no
  // new limit.
  if (least.width > 0 && least.height > 0) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(least.width);
    hints.min_height = static_cast<int>(least.height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  followTitle();
  std::weak_ptr<appkit::Window> weak = window;
  // Registers an observer and keeps its token. The observers hold a raw this pointer, so
  // detachWindow has to remove them before this object or the window changes.
  auto follow = [this](appkit::WindowNotification name, void (LiveWebEngine::*act)()) {
    auto shown = shownIn_.lock();
    observers_.push_back(shown->addObserver(name, [this, act] { (this->*act)(); }));
  };
  follow(appkit::WindowNotification::didBecomeKey, &LiveWebEngine::showWindow);
  follow(appkit::WindowNotification::didDeminiaturize, &LiveWebEngine::showWindow);
  follow(appkit::WindowNotification::willClose, &LiveWebEngine::hideWindow);
  follow(appkit::WindowNotification::didMiniaturize, &LiveWebEngine::hideWindow);
  // A window already on screen may send no further notification, so the page is shown now.
  if (window->isVisible()) showWindow();
}

void LiveWebEngine::detachWindow() {
  auto shown = shownIn_.lock();
  // A live window just needs its own content back, which the null asks for. Its showing and hiding
  // are its own, so there is nothing more to undo.
  if (heldByLiveWindow_) {
    heldByLiveWindow_ = false;
    if (shown) shown->setNativeContent(nullptr);
    shownIn_.reset();
    return;
  }
  for (auto token : observers_) {
    // If the window has gone already there is nothing to unregister from, and the tokens are
    // simply dropped.
    if (shown) shown->removeObserver(token);
  }
  observers_.clear();
  shownIn_.reset();
  hideWindow();
}

void LiveWebEngine::showWindow() {
  // Observers may call this at any time, so a missing window is allowed for.
  if (!window_) return;
  followTitle();
  gtk_window_present(GTK_WINDOW(window_));
}

void LiveWebEngine::hideWindow() {
  if (window_) gtk_widget_hide(window_);
}

// Copies the model window's title to the GTK window made here. A live desktop window sets its own
// title, and without a window there is none to take.
void LiveWebEngine::followTitle() {
  auto shown = shownIn_.lock();
  if (!window_ || !shown) return;
  gtk_window_set_title(GTK_WINDOW(window_), shown->title().c_str());
}

}  // namespace vesk::live

// Returns a new engine that the caller has to delete; the view is held by reference and must
// outlive it.
extern "C" __attribute__((visibility("default"))) vesk::WebEngine* vesk_live_make_web_engine(vesk::WebView* view) {
  return new vesk::live::LiveWebEngine(*view);
}
