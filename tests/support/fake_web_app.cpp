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
<p><a id="outside" href=")" +
         other + R"(/elsewhere">Another site</a>
<a id="route" href="#/settings">Settings</a>
<a id="download" href="/files/report.pdf">Report</a></p>
<iframe id="foreign" src=")" +
         other + R"(/frame"></iframe>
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

// A page of the server that holds one hostile frame of another origin, which
// may use the camera and microphone if the window lets it.
std::string attackPage(int port, const std::string& kind) {
  std::string other = "http://localhost:" + std::to_string(port);
  return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Attack</title></head>
<body style="margin: 0">
<iframe id="hostile" allow="camera *; microphone *" src=")" +
         other + "/hostile/" + kind +
         R"(" style="position: fixed; left: 0; top: 0; width: 400px; height: 300px; border: 0"></iframe>
<script>
  window.addEventListener("message", function (event) {
    if (event.data && event.data.hostile) {
      document.documentElement.setAttribute("data-hostile", JSON.stringify(event.data));
    }
  });
</script>
</body></html>
)";
}

// What each hostile frame tries; "on click" waits for the person's click in it.
std::string hostileFrame(int port, const std::string& kind) {
  std::string other = "http://localhost:" + std::to_string(port);
  std::string attack;
  if (kind == "popup") {
    // The blank popup shares the frame's origin, so the frame scripts it.
    attack = R"(var w = window.open("about:blank", "_blank", "width=300,height=200");
    var tried = [];
    ["signOut", "openSettings"].forEach(function (cmd) {
      try { w.webkit.messageHandlers.veskMac.postMessage({cmd: cmd}); tried.push(cmd + " posted"); }
      catch (e) { tried.push(cmd + " refused"); }
    });
    try { w.webkit.messageHandlers.veskPasskey.postMessage({kind: "domains"}); tried.push("passkey posted"); }
    catch (e) { tried.push("passkey refused"); }
    report({tried: tried});)";
  } else if (kind == "takeover") {
    attack = R"(onClick(function () {
      top.location = ")" +
             other + R"(/elsewhere?by=takeover";
      location.href = ")" +
             other + R"(/hostile/next";
    });)";
  } else if (kind == "blob") {
    attack = R"(onClick(function () {
      top.location = URL.createObjectURL(new Blob(["<title>Blob</title>"], {type: "text/html"}));
    });)";
  } else if (kind == "data") {
    attack = R"(onClick(function () { top.location = "data:text/html,<title>Data</title>"; });)";
  } else if (kind == "links") {
    // Without any gesture: addresses for the system, then another site in the frame.
    attack = R"(["mailto:someone@example.com", "tel:+15555550100"].forEach(function (address) {
      var a = document.createElement("a"); a.href = address; document.body.appendChild(a); a.click();
    });
    var a = document.createElement("a"); a.href = ")" +
             other + R"(/elsewhere?by=link";
    document.body.appendChild(a);
    setTimeout(function () { report({clicked: true}); a.click(); }, 50);)";
  } else if (kind == "form") {
    attack = R"(var form = document.createElement("form"); form.method = "GET";
    form.action = ")" +
             other + R"(/elsewhere"; var field = document.createElement("input");
    field.name = "by"; field.value = "form"; form.appendChild(field); document.body.appendChild(form);
    setTimeout(function () { report({submitted: true}); form.submit(); }, 50);)";
  } else if (kind == "camera") {
    attack = R"(var media = navigator.mediaDevices;
    if (!media || !media.getUserMedia) { report({camera: "none"}); } else {
      media.getUserMedia({video: true, audio: true}).then(function () { report({camera: "granted"}); },
                                                            function (e) { report({camera: "refused " + e.name}); });
    })";
  }
  return R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Hostile</title></head>
<body style="margin: 0; width: 400px; height: 300px; font: 13px sans-serif">A frame of another origin
<script>
  var report = function (what) { what.hostile = true; parent.postMessage(what, "*"); };
  var onClick = function (act) {
    document.addEventListener("click", act);
    report({waiting: true});
  };
  )" + attack +
         R"(
</script></body></html>
)";
}

}  // namespace

std::optional<Answer> webAppAnswer(const RecordedRequest& request, int port) {
  if (request.method != "GET") return std::nullopt;
  const std::string& path = request.path;
  if (path == "/") {
    if (!hasSession(request)) return Answer::text(401, "<!doctype html><title>Signed out</title>", "text/html");
    return Answer::text(200, appPage(port), "text/html; charset=utf-8");
  }
  if (path == "/frame") return Answer::text(200, framePage(), "text/html; charset=utf-8");
  if (path.starts_with("/attack/")) {
    return Answer::text(200, attackPage(port, path.substr(8)), "text/html; charset=utf-8");
  }
  if (path.starts_with("/hostile/")) {
    return Answer::text(200, hostileFrame(port, path.substr(9)), "text/html; charset=utf-8");
  }
  if (path == "/files/long") {
    // A name of 245 bytes: valid, but not with a suffix of the engine's added.
    return Answer::text(200, "%PDF-1.4 long", "application/pdf")
        .withHeader("Content-Disposition", "attachment; filename=\"" + std::string(241, 'n') + ".pdf\"");
  }
  if (path == "/popup") {
    return Answer::text(200, "<!doctype html><title>Popup</title><p>A window of the server</p>",
                        "text/html; charset=utf-8");
  }
  if (path == "/elsewhere") return Answer::text(200, "<!doctype html><title>Elsewhere</title>", "text/html");
  if (path == "/files/report.pdf") {
    return Answer::text(200, "%PDF-1.4 report", "application/pdf")
        .withHeader("Content-Disposition", "attachment; filename=\"report.pdf\"");
  }
  return std::nullopt;
}

}  // namespace vesk::test
