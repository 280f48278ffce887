#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/web/open_panel.hpp"

namespace vesk {

// Answers open panels for its scope and keeps what it saw.
class OpenPanelDriver : public testing_only::OpenPanelAnswerer {
 public:
  struct Shown {
    bool allowsMultipleSelection;
    bool canChooseDirectories;
    bool canChooseFiles;
    bool sheet;
  };

  // The next panel ends with OK and these files; cancel() queues a cancel.
  void choose(std::vector<std::filesystem::path> files);
  void cancel();

  const std::vector<Shown>& shown() const { return shown_; }
  std::optional<std::vector<std::filesystem::path>> respond(const OpenPanel& panel, bool sheet) override;

 private:
  std::deque<std::optional<std::vector<std::filesystem::path>>> answers_;
  std::vector<Shown> shown_;
};

}  // namespace vesk
