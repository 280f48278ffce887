#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/window.hpp"

namespace vesk {

// The choices a page's file input allows.
struct OpenPanelParameters {
  bool allowsMultipleSelection = false;
  bool allowsDirectories = false;
};

// The panel that lets the person choose files (AppKit's NSOpenPanel). There is
// no screen here: an installed testing_only::OpenPanelAnswerer answers it;
// without one every panel is cancelled.
class OpenPanel : public std::enable_shared_from_this<OpenPanel> {
 public:
  static constexpr long ok = 1;
  static constexpr long cancel = 0;

  static std::shared_ptr<OpenPanel> make();

  bool allowsMultipleSelection = false;
  bool canChooseDirectories = false;
  bool canChooseFiles = true;

  // The chosen files, once the panel ended with OK.
  const std::vector<std::filesystem::path>& urls() const { return urls_; }

  long runModal();
  // As a sheet on the window; the handler gets the response on a later turn of
  // the main queue.
  void beginSheetModal(const std::shared_ptr<appkit::Window>& window, std::function<void(long)> completion);

 private:
  long answer(bool sheet);
  std::vector<std::filesystem::path> urls_;
};

namespace testing_only {

// What answers open panels in place of the person: the latest one that exists
// (the tests' driver, testing/open_panel_driver.hpp, is one). An answer of none
// cancels the panel.
class OpenPanelAnswerer {
 public:
  OpenPanelAnswerer();
  virtual ~OpenPanelAnswerer();
  OpenPanelAnswerer(const OpenPanelAnswerer&) = delete;
  OpenPanelAnswerer& operator=(const OpenPanelAnswerer&) = delete;

  virtual std::optional<std::vector<std::filesystem::path>> respond(const OpenPanel& panel, bool sheet) = 0;
  static OpenPanelAnswerer* installed();

 private:
  OpenPanelAnswerer* previous_;
};

}  // namespace testing_only
}  // namespace vesk
