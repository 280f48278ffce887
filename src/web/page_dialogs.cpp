/*
 * Shows a page's file, alert, confirm and prompt requests as native panels and hands the person's
 * choice to the completion. The script dialogs block in runModal, so their completion has run by
 * the time the function returns, while a file panel shown as a sheet answers later.
 */
#include "web/page_dialogs.hpp"

#include "platform/appkit/alert.hpp"

namespace vesk {

void showOpenPanel(WebView& webView, const OpenPanelParameters& parameters,
                   std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion) {
  auto panel = OpenPanel::make();
  panel->allowsMultipleSelection = parameters.allowsMultipleSelection;
  panel->canChooseDirectories = parameters.allowsDirectories;
  panel->canChooseFiles = true;
  // Captures the panel, so its urls can still be read when a sheet answers after this function has
  // returned.
  auto answer = [panel, completion = std::move(completion)](long response) {
    if (response == OpenPanel::ok) {
      completion(panel->urls());
      return;
    }
    // Any response but ok is passed on as nullopt, not as an empty list.
    completion(std::nullopt);
  };
  if (auto shown = webView.window()) {
    panel->beginSheetModal(shown, answer);
    return;
  }
  answer(panel->runModal());
}

void showAlertPanel(const std::string& message, std::function<void()> completion) {
  auto alert = appkit::Alert::make();
  alert->setMessageText(message);
  alert->runModal();
  completion();
}

void showConfirmPanel(const std::string& message, std::function<void(bool)> completion) {
  auto alert = appkit::Alert::make();
  alert->setMessageText(message);
  alert->addButton("OK");
  alert->addButton("Cancel");
  // OK was added first, which makes it firstButton; Cancel gives false.
  completion(alert->runModal() == appkit::ModalResponse::firstButton);
}

void showTextInputPanel(const std::string& prompt, const std::optional<std::string>& defaultText,
                        std::function<void(std::optional<std::string>)> completion) {
  auto alert = appkit::Alert::make();
  alert->setMessageText(prompt);
  alert->addButton("OK");
  alert->addButton("Cancel");
  alert->setAccessoryTextField(defaultText.value_or(""), {280, 24});
  // Cancel gives nullopt, which the caller can tell from a text left empty.
  if (alert->runModal() != appkit::ModalResponse::firstButton) {
    completion(std::nullopt);
    return;
  }
  completion(alert->accessoryText());
}

}  // namespace vesk
