#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/web/open_panel.hpp"
#include "platform/web/web_view.hpp"

namespace vesk {

// The panels and dialogs the web window's pages ask for. The file panel is a
// sheet on the asking view's window, else a modal panel; the script dialogs are
// modal alerts. Each completion is called once.
void showOpenPanel(WebView& webView, const OpenPanelParameters& parameters,
                   std::function<void(std::optional<std::vector<std::filesystem::path>>)> completion);
void showAlertPanel(const std::string& message, std::function<void()> completion);
void showConfirmPanel(const std::string& message, std::function<void(bool)> completion);
void showTextInputPanel(const std::string& prompt, const std::optional<std::string>& defaultText,
                        std::function<void(std::optional<std::string>)> completion);

}  // namespace vesk
