/*
 * Forwards a window's delegate calls to an inner delegate held weakly, and runs a callback after
 * each close.
 */
#include "shell/window_watcher.hpp"

namespace vesk {

WindowWatcher::WindowWatcher(std::weak_ptr<appkit::WindowDelegate> inner, std::function<void()> closed)
    : inner(std::move(inner)), closed(std::move(closed)) {}

void WindowWatcher::windowWillClose(appkit::Window& window) {
  // The inner delegate hears the close before the callback; one that is gone is skipped.
  if (auto own = inner.lock()) own->windowWillClose(window);
  if (closed) closed();
}

std::optional<std::uint64_t> WindowWatcher::willUseFullScreenPresentationOptions(appkit::Window& window,
                                                                                 std::uint64_t proposed) {
  auto own = inner.lock();
  if (!own) return proposed;
  // An inner delegate without an answer leaves the proposed options unchanged.
  return own->willUseFullScreenPresentationOptions(window, proposed).value_or(proposed);
}

}  // namespace vesk
