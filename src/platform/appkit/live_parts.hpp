#pragma once

#include <functional>
#include <string>
#include <vector>

// What the live desktop module implements for the appkit objects when the
// application runs on a display. The objects keep their headless model and tell
// their live counterpart after each change; the counterpart reports the person's
// doings back through the objects' public methods. Nothing here names the
// toolkit: native handles travel as void*.
namespace vesk::appkit {

class Alert;
class StatusItem;
class Window;

class LiveWindow {
 public:
  virtual ~LiveWindow();
  // Title, size and style as the model has them now.
  virtual void sync() = 0;
  // Shows the window; `key` also gives it the keyboard.
  virtual void show(bool key) = 0;
  virtual void hide() = 0;
  virtual void miniaturize() = 0;
  virtual void setFullScreen(bool on) = 0;
  // The content view or the appearance changed: draw again.
  virtual void contentChanged() = 0;
  // A native widget (a GtkWidget*) that fills the content area in place of the
  // drawn view tree; null goes back to the drawn tree.
  virtual void setNativeContent(void* widget) = 0;
  // The native window (a GtkWindow*).
  virtual void* nativeWindow() const = 0;
};

class LiveAlerts {
 public:
  virtual ~LiveAlerts();
  // Runs the alert as a modal dialog and answers the button's response.
  virtual long runModal(Alert& alert, Window* parent) = 0;
  // Shows the alert modal to `parent` and calls `done` with the response later.
  virtual void begin(Alert& alert, Window* parent, std::function<void(long)> done) = 0;
};

class LiveStatusItem {
 public:
  virtual ~LiveStatusItem();
  // The item's image, tool tip, dimming or menu changed: show them.
  virtual void changed() = 0;
};

class LiveApplication {
 public:
  virtual ~LiveApplication();
  // Follows the desktop's dark or light preference from now on.
  virtual void followAppearance() = 0;
};

// The live counterparts, made by the module; none when it is not loaded. Who owns
// each is written at its entry point (base/live_entry_points.hpp).
LiveWindow* makeLiveWindow(Window& window);
LiveAlerts* liveAlerts();
LiveStatusItem* makeLiveStatusItem(StatusItem& item);
LiveApplication* liveApplication();

}  // namespace vesk::appkit
