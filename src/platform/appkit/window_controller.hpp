#pragma once

#include <memory>

#include "platform/appkit/window.hpp"

namespace vesk::appkit {

// Owns a window and shows it (AppKit's NSWindowController).
class WindowController {
 public:
  explicit WindowController(std::shared_ptr<Window> window);
  virtual ~WindowController();
  WindowController(const WindowController&) = delete;
  WindowController& operator=(const WindowController&) = delete;

  const std::shared_ptr<Window>& window() const { return window_; }
  // Brings the window in as the key window, in front.
  virtual void showWindow();
  virtual void close();

 private:
  std::shared_ptr<Window> window_;
};

}  // namespace vesk::appkit
