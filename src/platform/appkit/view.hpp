#pragma once

#include <memory>

#include "platform/drawing/geometry.hpp"

namespace vesk::appkit {

class Window;

// The base of what a window or a menu item shows (AppKit's view). This model is
// headless: a view has a frame and knows its window; subclasses hold content.
class View {
 public:
  View() = default;
  explicit View(Rect frame) : frame_(frame) {}
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  Rect frame() const { return frame_; }
  virtual void setFrame(Rect frame) { frame_ = frame; }
  Rect bounds() const { return Rect{{0, 0}, frame_.size}; }
  virtual bool isFlipped() const { return false; }

  // The window whose content this view is, if any.
  std::shared_ptr<Window> window() const { return window_.lock(); }
  void setWindow(std::weak_ptr<Window> window) { window_ = std::move(window); }

  // The appearance the view is drawn in changed (system switch, or its window's).
  virtual void effectiveAppearanceChanged() {}
  // The window made nothing its first responder: no control keeps focus.
  virtual void resignFocus() {}

 private:
  Rect frame_;
  std::weak_ptr<Window> window_;
};

}  // namespace vesk::appkit
