#pragma once

#include <deque>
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
// no screen here: an installed OpenPanelDriver answers it; without one every
// panel is cancelled.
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

// Answers open panels for its scope and keeps what it saw.
class OpenPanelDriver {
 public:
  struct Shown {
    bool allowsMultipleSelection;
    bool canChooseDirectories;
    bool canChooseFiles;
    bool sheet;
  };

  OpenPanelDriver();
  ~OpenPanelDriver();
  OpenPanelDriver(const OpenPanelDriver&) = delete;
  OpenPanelDriver& operator=(const OpenPanelDriver&) = delete;

  // The next panel ends with OK and these files; cancel() queues a cancel.
  void choose(std::vector<std::filesystem::path> files);
  void cancel();

  const std::vector<Shown>& shown() const { return shown_; }
  static OpenPanelDriver* installed();
  std::optional<std::vector<std::filesystem::path>> respond(const OpenPanel& panel, bool sheet);

 private:
  std::deque<std::optional<std::vector<std::filesystem::path>>> answers_;
  std::vector<Shown> shown_;
  OpenPanelDriver* previous_;
};

}  // namespace vesk
