// The engine's web process extension (see page_relay.hpp): it knows the page and
// the frame a script runs in, which the engine's own message handlers do not
// say. Built without the sanitizers: it runs inside the engine's web process.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "live/web/page_relay.hpp"

namespace {

WebKitWebExtension* extension = nullptr;

// Reads the posting document's origin where the page's scripts cannot change
// what `location` answers.
WebKitScriptWorld* originWorld() {
  static WebKitScriptWorld* world = webkit_script_world_new_with_name("vesk-relay-origin");
  return world;
}

// The main frame's document a poster was made for: its page, its frame, and its
// script context, which a later document of the same frame does not share.
struct Poster {
  guint64 page;
  GWeakRef frame;
  JSCContext* context;
};

void dropPoster(gpointer data) {
  auto* poster = static_cast<Poster*>(data);
  g_weak_ref_clear(&poster->frame);
  g_object_unref(poster->context);
  delete poster;
}

struct Waiting {
  JSCValue* resolve;
  JSCValue* reject;
};

void settle(Waiting* waiting, bool failed, const char* text) {
  JSCValue* called =
      jsc_value_function_call(failed ? waiting->reject : waiting->resolve, G_TYPE_STRING, text, G_TYPE_NONE);
  if (called) g_object_unref(called);
  g_object_unref(waiting->resolve);
  g_object_unref(waiting->reject);
  delete waiting;
}

void replied(GObject* source, GAsyncResult* result, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  if (!reply) {
    settle(waiting, true, error && error->message ? error->message : "the window is gone");
    if (error) g_error_free(error);
    return;
  }
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  gboolean failed = TRUE;
  const char* text = "the window's answer was unreadable";
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bs)")))
    g_variant_get(parameters, "(b&s)", &failed, &text);
  settle(waiting, failed, text);
  g_object_unref(reply);
}

// The page's postMessage: sent to the page's own view, with the origin of the
// document, only while that document is still the main frame's.
void post(const char* name, const char* body, JSCValue* resolve, JSCValue* reject, gpointer data) {
  auto* poster = static_cast<Poster*>(data);
  auto* waiting = new Waiting{JSC_VALUE(g_object_ref(resolve)), JSC_VALUE(g_object_ref(reject))};
  WebKitWebPage* page = extension ? webkit_web_extension_get_page(extension, poster->page) : nullptr;
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&poster->frame));
  JSCContext* current = page && frame ? webkit_frame_get_js_context(frame) : nullptr;
  bool same = current && current == poster->context;
  if (current) g_object_unref(current);
  if (!same) {
    if (frame) g_object_unref(frame);
    settle(waiting, true, "the page has changed");
    return;
  }
  std::string origin;
  if (JSCContext* isolated = webkit_frame_get_js_context_for_script_world(frame, originWorld())) {
    JSCValue* value = jsc_context_evaluate(isolated, "location.origin", -1);
    if (value && jsc_value_is_string(value)) {
      char* text = jsc_value_to_string(value);
      origin = text ? text : "";
      g_free(text);
    }
    if (value) g_object_unref(value);
    g_object_unref(isolated);
  }
  WebKitUserMessage* message = webkit_user_message_new(
      vesk::live::RELAY_MESSAGE, g_variant_new("(sss)", name ? name : "", body ? body : "null", origin.c_str()));
  g_object_unref(frame);
  webkit_web_page_send_message_to_view(page, message, nullptr, replied, waiting);
}

// `window.webkit.messageHandlers.NAME.postMessage(body)`, a promise of the
// window's answer, as the engine's own handlers give it.
constexpr const char* HANDLERS = R"JS((function (send) {
  var parse = JSON.parse, stringify = JSON.stringify, P = Promise, freeze = Object.freeze, Failure = Error;
  var made = Object.create(null);
  var handler = function (name) {
    return freeze({postMessage: function (body) {
      return new P(function (resolve, reject) {
        var text;
        try { text = stringify(body === undefined ? null : body); } catch (e) { reject(e); return; }
        send(name, text === undefined ? "null" : text, function (answer) {
          var value = null;
          try { value = parse(answer); } catch (e) {}
          resolve(value);
        }, function (message) { reject(new Failure(message)); });
      });
    }});
  };
  var handlers = new Proxy(Object.create(null), {
    get: function (target, name) {
      if (typeof name !== "string") return undefined;
      return made[name] || (made[name] = handler(name));
    },
    has: function (target, name) { return typeof name === "string"; },
    set: function () { return false; },
    defineProperty: function () { return false; },
    deleteProperty: function () { return false; }
  });
  Object.defineProperty(window, "webkit", {value: freeze({messageHandlers: handlers})});
}))JS";

// Camera and microphone refused for good in a frame that is not a main frame.
constexpr const char* NO_CAPTURE = R"JS((function () {
  var refuse = function () {
    return Promise.reject(new DOMException("only the app's own page may use the camera and microphone",
                                           "NotAllowedError"));
  };
  var lock = function (owner, name) {
    if (!owner || !(name in owner)) return;
    try { Object.defineProperty(owner, name, {value: refuse, writable: false, configurable: false}); } catch (e) {}
  };
  if (window.MediaDevices) {
    lock(MediaDevices.prototype, "getUserMedia");
    lock(MediaDevices.prototype, "getDisplayMedia");
  }
  if (window.Navigator) {
    lock(Navigator.prototype, "getUserMedia");
    lock(Navigator.prototype, "webkitGetUserMedia");
  }
})())JS";

void evaluate(JSCContext* context, const char* source) {
  JSCValue* value = jsc_context_evaluate(context, source, -1);
  if (value) g_object_unref(value);
}

void windowCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  if (!context) return;
  if (!webkit_frame_is_main_frame(frame)) {
    evaluate(context, NO_CAPTURE);
    g_object_unref(context);
    return;
  }
  auto* poster = new Poster{webkit_web_page_get_id(page), {}, JSC_CONTEXT(g_object_ref(context))};
  g_weak_ref_init(&poster->frame, frame);
  JSCValue* send = jsc_value_new_function(context, nullptr, G_CALLBACK(post), poster, dropPoster, G_TYPE_NONE, 4,
                                          G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE, JSC_TYPE_VALUE);
  JSCValue* install = jsc_context_evaluate(context, HANDLERS, -1);
  if (install && jsc_value_is_function(install)) {
    JSCValue* done = jsc_value_function_call(install, JSC_TYPE_VALUE, send, G_TYPE_NONE);
    if (done) g_object_unref(done);
  }
  if (install) g_object_unref(install);
  g_object_unref(send);
  g_object_unref(context);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(WebKitWebExtension* made) {
  extension = made;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowCleared), nullptr);
}
