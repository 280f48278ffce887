/*
 * Answers GET requests for a small set of web pages: a signed-in main page, a frame, a popup,
 * another page and a download. webAppAnswer picks the answer by exact path and keeps no state, so
 * the result depends only on the request and the port. The main page embeds the frame from a
 * second origin; the frame tries to sign the user out, then posts its results to the main page,
 * which stores them in its data-frame-tried attribute.
 */
#include "support/fake_web_app.hpp"

#include <string>

namespace vesk::test {
namespace {

// Only the start of the cookie's value is checked, so "a=1; vesk_session=session-7" counts as
// signed in.
bool hasSession(const RecordedRequest& request) {
  auto cookies = request.header("Cookie");
  return cookies && cookies->find("vesk_session=session-") != std::string::npos;
}

std::string appPage(int port) {
  std::string other = "http://localhost:" + std::to_string(port);
  // The message listener records only data with a truthy `frame`, so the frame's bare {cmd:
  // "signOut"} message leaves no trace here.
  return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Vesk test app</title>
<style>
  body { margin: 0; font: 15px sans-serif; background: #fafafc; color: #222; }
  header { height: var(--mac-titlebar-h, 52px); display: flex; align-items: center; gap: 12px;
           padding-left: var(--mac-lights-w, 80px); background: #e6e6ee; cursor: default;
           -webkit-user-select: none; user-select: none; }
  header button { font: inherit; }
  .app { display: flex; height: calc(100vh - var(--mac-titlebar-h, 52px)); }
  nav { width: 220px; background: #f0f0f5; padding: 12px; }
  nav [data-sidebar-head] { font-weight: bold; margin-bottom: 8px; -webkit-user-select: none; }
  nav li { padding: 6px 0; }
  main { flex: 1; padding: 16px; }
  main p a { margin-right: 16px; }
  iframe { width: 420px; height: 90px; border: 1px solid #bbb; }
</style></head>
<body>
<header data-window-drag><span id="strip">Vesk test app</span><button id="popup" type="button">Open a popup</button></header>
<div class="app">
<nav data-nav-rail><div data-sidebar-head>Conversations</div>
<ul><li>Morning check-in</li><li>Travel plans</li><li>Groceries</li></ul></nav>
<main>
<p id="signed">Signed in</p>
<p><a id="outside" href=")" + other + R"(/elsewhere">Another site</a>
<a id="route" href="#/settings">Settings</a>
<a id="download" href="/files/report.pdf">Report</a></p>
<iframe id="foreign" src=")" + other + R"(/frame"></iframe>
</main></div>
<script>
  document.getElementById("popup").addEventListener("click", function () {
    window.open("/popup", "_blank", "width=400,height=300");
  });
  window.addEventListener("message", function (event) {
    if (event.data && event.data.frame) {
      document.documentElement.setAttribute("data-frame-tried", JSON.stringify(event.data));
    }
  });
</script>
</body></html>
)";
}

// Every way a frame of another origin could reach the top page's bridge.
std::string framePage() {
  // Each attempt has its own try, so one refusal doesn't stop the next. "posted" means only that
  // the call didn't throw, not that it had an effect. The report goes last, once own, top and api
  // are all set.
  return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Frame</title></head>
<body style="font: 13px sans-serif">A frame of another origin
<script>
  var tried = {frame: true};
  try {
    window.webkit.messageHandlers.veskMac.postMessage({cmd: "signOut"});
    tried.own = "posted";
  } catch (e) { tried.own = "refused"; }
  try {
    parent.document.dispatchEvent(new CustomEvent("vesk-bridge-post",
        {detail: JSON.stringify({id: 1, name: "veskMac", body: {cmd: "signOut"}})}));
    tried.top = "posted";
  } catch (e) { tried.top = "refused"; }
  try {
    parent.VeskMac.signOut();
    tried.api = "posted";
  } catch (e) { tried.api = "refused"; }
  parent.postMessage({cmd: "signOut"}, "*");
  parent.postMessage(tried, "*");
</script></body></html>
)";
}

}  // namespace

// The path holds no query, so "/?app=mac" matches "/". An empty result means that no page here
// fits the request.
std::optional<Answer> webAppAnswer(const RecordedRequest& request, int port) {
  if (request.method != "GET") return std::nullopt;
  const std::string& path = request.path;
  if (path == "/") {
    // Only the main page asks for a session; the other paths answer without a cookie.
    if (!hasSession(request)) return Answer::text(401, "<!doctype html><title>Signed out</title>", "text/html");
    return Answer::text(200, appPage(port), "text/html; charset=utf-8");
  }
  if (path == "/frame") return Answer::text(200, framePage(), "text/html; charset=utf-8");
  if (path == "/popup") {
    return Answer::text(200, "<!doctype html><title>Popup</title><p>A window of the server</p>",
                        "text/html; charset=utf-8");
  }
  if (path == "/elsewhere") return Answer::text(200, "<!doctype html><title>Elsewhere</title>", "text/html");
  if (path == "/files/report.pdf") {
    // "attachment" makes a browser download the file instead of showing it in the window.
    return Answer::text(200, "%PDF-1.4 report", "application/pdf")
        .withHeader("Content-Disposition", "attachment; filename=\"report.pdf\"");
  }
  return std::nullopt;
}

}  // namespace vesk::test
