#include "web/page_commands.hpp"

#include <algorithm>

#include "platform/appkit/alert.hpp"
#include "platform/web/open_panel.hpp"
#include "web/web_helpers.hpp"
#include "web/web_window.hpp"

namespace vesk {

double zoomedIn(double zoom) { return std::min(zoom + 0.1, 3.0); }
double zoomedOut(double zoom) { return std::max(zoom - 0.1, 0.5); }

// Granted without a question only to the server's own page in this window's
// view: never to a popup, an iframe, or a frame whose origin cannot be told.
// Everything else is left to the person.
void WebWindow::requestMediaCapturePermission(WebView& webView, const SecurityOrigin& origin, const FrameInfo& frame,
                                              MediaCaptureType,
                                              std::function<void(PermissionDecision)> decisionHandler) {
  bool own = &webView == web.get() && frame.isMainFrame && frame.securityOrigin &&
             sameServer(*frame.securityOrigin) && sameServer(origin);
  decisionHandler(own ? PermissionDecision::grant : PermissionDecision::prompt);
}

void WebWindow::runOpenPanel(WebView& webView, const OpenPanelParameters& parameters, const FrameInfo&,
                             std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) {
  auto panel = OpenPanel::make();
  panel->allowsMultipleSelection = parameters.allowsMultipleSelection;
  panel->canChooseDirectories = parameters.allowsDirectories;
  panel->canChooseFiles = true;
  auto answer = [panel, completion = std::move(completion)](long response) {
    if (response == OpenPanel::ok) {
      completion(panel->urls());
      return;
    }
    completion(std::nullopt);
  };
  if (auto shown = webView.window()) {
    panel->beginSheetModal(shown, answer);
    return;
  }
  answer(panel->runModal());
}

void WebWindow::runJavaScriptAlertPanel(WebView&, const std::string& message, const FrameInfo&,
                                        std::function<void()> completion) {
  auto alert = appkit::Alert::make();
  alert->setMessageText(message);
  alert->runModal();
  completion();
}

void WebWindow::runJavaScriptConfirmPanel(WebView&, const std::string& message, const FrameInfo&,
                                          std::function<void(bool)> completion) {
  auto alert = appkit::Alert::make();
  alert->setMessageText(message);
  alert->addButton("OK");
  alert->addButton("Cancel");
  completion(alert->runModal() == appkit::ModalResponse::firstButton);
}

void WebWindow::runJavaScriptTextInputPanel(WebView&, const std::string& prompt,
                                            const std::optional<std::string>& defaultText, const FrameInfo&,
                                            std::function<void(std::optional<std::string>)> completion) {
  auto alert = appkit::Alert::make();
  alert->setMessageText(prompt);
  alert->addButton("OK");
  alert->addButton("Cancel");
  alert->setAccessoryTextField(defaultText.value_or(""), {280, 24});
  if (alert->runModal() != appkit::ModalResponse::firstButton) {
    completion(std::nullopt);
    return;
  }
  completion(alert->accessoryText());
}

void WebWindow::reloadPage(appkit::MenuItem*) { web->reload(); }
void WebWindow::zoomIn(appkit::MenuItem*) { setPageZoom(zoomedIn(web->pageZoom())); }
void WebWindow::zoomOut(appkit::MenuItem*) { setPageZoom(zoomedOut(web->pageZoom())); }
void WebWindow::actualSize(appkit::MenuItem*) { setPageZoom(1.0); }
void WebWindow::goBack(appkit::MenuItem*) { web->goBack(); }
void WebWindow::goForward(appkit::MenuItem*) { web->goForward(); }

void WebWindow::setPageZoom(double zoom) {
  web->setPageZoom(zoom);
  applyChrome();
}

void WebWindow::go(const std::string& route) { web->evaluateJavaScript("location.hash = " + jsString(route)); }

}  // namespace vesk
