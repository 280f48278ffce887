#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/appkit/window.hpp"

namespace vesk {

// Stands between a window and its own delegate so that the application hears
// of the window's closing; passes the close and the full-screen question on.
class WindowWatcher : public appkit::WindowDelegate {
 public:
  WindowWatcher(std::weak_ptr<appkit::WindowDelegate> inner, std::function<void()> closed);

  const std::weak_ptr<appkit::WindowDelegate> inner;
  const std::function<void()> closed;

  void windowWillClose(appkit::Window& window) override;
  std::optional<std::uint64_t> willUseFullScreenPresentationOptions(appkit::Window& window,
                                                                    std::uint64_t proposed) override;
};

}  // namespace vesk
