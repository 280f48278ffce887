#pragma once

#include <optional>

#include "support/fake_server.hpp"

namespace vesk::test {

// The fake service's web application, for the engine's tests and for trying
// the web window by hand. The page at "/" (the window loads "/?app=mac") needs
// the session cookie (401 without it) and holds what the bridge looks for: the
// title-bar strip and rows, links to another origin and to a route, a download,
// a popup and a frame of another origin that tries to post to the bridge.
// "Another origin" is the same server by the name localhost.
//   /frame             the frame; it reports its attempts to the top page
//   /popup             a page of the server for window.open
//   /files/report.pdf  an attachment
//   /elsewhere         a page the window must not show
//   /attack/KIND       a page of the server holding the hostile frame KIND of
//                      another origin (/hostile/KIND), which reports to it what
//                      it tried: popup, takeover, blob, data (these three after a
//                      click in the frame), links, form, camera
//   /files/long        an attachment whose name has 245 bytes
std::optional<Answer> webAppAnswer(const RecordedRequest& request, int port);

}  // namespace vesk::test
