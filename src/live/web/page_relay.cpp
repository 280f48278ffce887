/*
 * Builds the two JavaScript halves of a promise-based message bridge as source text. A page's
 * postMessage call takes an id, parks its resolve and reject under it and sends a vesk-bridge-post
 * event; the relay hands the body to the handler of that name and answers with a vesk-bridge-reply
 * carrying the same id, which settles the promise. The relay has to be listening before the page
 * posts, since an event nobody hears is lost and its promise stays pending.
 */
#include "live/web/page_relay.hpp"

#include <nlohmann/json.hpp>

namespace vesk::live {

// Both sides pass only JSON texts through the events: objects do not cross
// script worlds, texts do.
std::string relayScript() {
  // A request without a numeric id and a string name is dropped, while an unknown handler name
  // gets an error reply. Calling the handler inside then() turns a synchronous throw into a
  // rejection, so that is answered too.
  return R"JS((function () {
  if (window.top !== window) return;
  var answer = function (reply) {
    document.dispatchEvent(new CustomEvent("vesk-bridge-reply", {detail: JSON.stringify(reply)}));
  };
  document.addEventListener("vesk-bridge-post", function (event) {
    var request;
    try { request = JSON.parse(String(event.detail)); } catch (e) { return; }
    if (!request || typeof request.id !== "number" || typeof request.name !== "string") return;
    var handlers = window.webkit && window.webkit.messageHandlers;
    var handler = handlers && handlers[request.name];
    if (!handler) { answer({id: request.id, error: "no handler named " + request.name}); return; }
    Promise.resolve().then(function () { return handler.postMessage(request.body); }).then(function (value) {
      answer({id: request.id, value: value === undefined ? null : value});
    }, function (error) {
      answer({id: request.id, error: String(error && error.message ? error.message : error)});
    });
  }, true);
})();
)JS";
}

// Replies may arrive in any order: after posts 1 and 2, a reply with id 2 settles only the second
// promise, and a repeated reply finds nothing pending and is ignored.
std::string pageHandlersScript(const std::vector<std::string>& names) {
  // JSON array text is also a valid array literal, so quotes and backslashes in names arrive
  // escaped; no names gives []. dump() throws on invalid UTF-8.
  std::string list = nlohmann::json(names).dump();
  return "(function () {\n  var names = " + list + ";\n" + R"JS(  if (window.top !== window) return;
  var pending = {}, next = 1;
  document.addEventListener("vesk-bridge-reply", function (event) {
    var reply;
    try { reply = JSON.parse(String(event.detail)); } catch (e) { return; }
    var waiting = reply && pending[reply.id];
    if (!waiting) return;
    delete pending[reply.id];
    if (typeof reply.error === "string") waiting.reject(new Error(reply.error)); else waiting.resolve(reply.value);
  }, true);
  var handlers = {};
  names.forEach(function (name) {
    handlers[name] = Object.freeze({postMessage: function (body) {
      return new Promise(function (resolve, reject) {
        var id = next++;
        pending[id] = {resolve: resolve, reject: reject};
        var detail;
        try { detail = JSON.stringify({id: id, name: name, body: body === undefined ? null : body}); }
        catch (e) { delete pending[id]; reject(e); return; }
        document.dispatchEvent(new CustomEvent("vesk-bridge-post", {detail: detail}));
      });
    }});
  });
  try {
    Object.defineProperty(window, "webkit", {value: Object.freeze({messageHandlers: Object.freeze(handlers)})});
  } catch (e) {}
})();
)JS";
}

}  // namespace vesk::live
