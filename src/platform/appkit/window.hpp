#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/presentation_anchor.hpp"
#include "platform/appkit/view.hpp"
#include "platform/drawing/appearance.hpp"
#include "platform/drawing/color.hpp"
#include "platform/drawing/geometry.hpp"

namespace vesk::appkit {

// Style mask bits, with the platform's raw values.
namespace StyleMask {
inline constexpr std::uint64_t borderless = 0;
inline constexpr std::uint64_t titled = 1 << 0;
inline constexpr std::uint64_t closable = 1 << 1;
inline constexpr std::uint64_t miniaturizable = 1 << 2;
inline constexpr std::uint64_t resizable = 1 << 3;
inline constexpr std::uint64_t unifiedTitleAndToolbar = 1 << 12;
inline constexpr std::uint64_t fullScreen = 1 << 14;
inline constexpr std::uint64_t fullSizeContentView = 1 << 15;
}  // namespace StyleMask

// Full-screen presentation option bits, with the platform's raw values.
namespace PresentationOptions {
inline constexpr std::uint64_t autoHideMenuBar = 1 << 2;
inline constexpr std::uint64_t fullScreen = 1 << 10;
inline constexpr std::uint64_t autoHideToolbar = 1 << 11;
}  // namespace PresentationOptions

enum class BackingStore { retained = 0, nonretained = 1, buffered = 2 };
enum class TitleVisibility { visible, hidden };
enum class TitlebarSeparatorStyle { automatic, none, line, shadow };
enum class TabbingMode { automatic, preferred, disallowed };
enum class ToolbarStyle { automatic, expanded, preference, unified, unifiedCompact };
enum class WindowButton { close, miniaturize, zoom };

enum class WindowNotification {
  willClose,
  didBecomeKey,
  didResignKey,
  didMiniaturize,
  didDeminiaturize,
  willEnterFullScreen,
  didEnterFullScreen,
  willExitFullScreen,
  didExitFullScreen,
};

struct Toolbar {
  std::string identifier;
  ToolbarStyle style = ToolbarStyle::automatic;
};

class Alert;
class LiveWindow;
class Window;

// What a window tells its delegate. Every method is optional: the defaults
// stand for a delegate that does not implement it.
class WindowDelegate {
 public:
  virtual ~WindowDelegate();
  virtual bool windowShouldClose(Window& window);
  virtual void windowWillClose(Window& window);
  // None when the delegate does not answer; the window then uses `proposed`.
  virtual std::optional<std::uint64_t> willUseFullScreenPresentationOptions(Window& window, std::uint64_t proposed);
};

// The main display. Windows centre on it.
class Screen {
 public:
  static Screen& main();
  Rect frame() const { return frame_; }
  Rect visibleFrame() const { return visibleFrame_; }
  void setFrames(Rect frame, Rect visibleFrame);

 private:
  Rect frame_ = makeRect(0, 0, 1440, 900);
  Rect visibleFrame_ = makeRect(0, 0, 1440, 875);
};

// A window (AppKit's NSWindow) in a headless model: its style, title, frame,
// content view, visibility and key state, delegate and notifications. Windows are
// always held by shared_ptr; the application lists the live ones.
class Window : public PresentationAnchor, public std::enable_shared_from_this<Window> {
 public:
  using ObserverToken = std::uint64_t;

  // The height of the title bar strip, and of a title bar with a unified toolbar.
  static constexpr double titlebarHeight = 28;
  static constexpr double toolbarTitlebarHeight = 52;

  static std::shared_ptr<Window> make(Rect contentRect, std::uint64_t styleMask,
                                      BackingStore backing = BackingStore::buffered, bool defer = false);
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  std::uint64_t windowNumber() const { return number_; }
  std::uint64_t styleMask() const { return styleMask_; }
  void setStyleMask(std::uint64_t mask);
  BackingStore backing() const { return backing_; }
  bool deferred() const { return defer_; }

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  TitleVisibility titleVisibility() const { return titleVisibility_; }
  void setTitleVisibility(TitleVisibility v) { titleVisibility_ = v; }
  bool titlebarAppearsTransparent() const { return titlebarTransparent_; }
  void setTitlebarAppearsTransparent(bool v) { titlebarTransparent_ = v; }
  TitlebarSeparatorStyle titlebarSeparatorStyle() const { return separatorStyle_; }
  void setTitlebarSeparatorStyle(TitlebarSeparatorStyle s) { separatorStyle_ = s; }
  const std::optional<Toolbar>& toolbar() const { return toolbar_; }
  void setToolbar(std::optional<Toolbar> toolbar) { toolbar_ = std::move(toolbar); }
  bool isMovableByWindowBackground() const { return movableByBackground_; }
  void setMovableByWindowBackground(bool v) { movableByBackground_ = v; }
  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool v) { releasedWhenClosed_ = v; }
  TabbingMode tabbingMode() const { return tabbingMode_; }
  void setTabbingMode(TabbingMode m) { tabbingMode_ = m; }
  const std::optional<ui::Color>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<ui::Color> color);

  // The window's own appearance, if set; else the application's.
  const std::optional<Appearance>& appearance() const { return appearance_; }
  void setAppearance(std::optional<Appearance> appearance);
  Appearance effectiveAppearance() const;

  Rect frame() const { return frame_; }
  void setFrame(Rect frame);
  Size minSize() const { return minSize_; }
  void setMinSize(Size size);
  // The content area: the whole frame with a full-size content view, else the
  // frame less the title bar.
  Rect contentRect() const;
  void setContentSize(Size size);
  // The part of the content that the title bar and toolbar leave free.
  Rect contentLayoutRect() const;
  // A title-bar button's frame in window coordinates; none without a title bar.
  std::optional<Rect> standardWindowButton(WindowButton button) const;
  void center();

  // Saved frames, by name, for the life of the process.
  bool setFrameUsingName(const std::string& name);
  bool setFrameAutosaveName(const std::string& name);
  const std::string& frameAutosaveName() const { return autosaveName_; }

  const std::shared_ptr<View>& contentView() const { return contentView_; }
  void setContentView(std::shared_ptr<View> view);

  bool isVisible() const { return visible_; }
  bool isKeyWindow() const;
  bool isMiniaturized() const { return miniaturized_; }
  bool isZoomed() const { return zoomed_; }
  bool isFullScreen() const { return (styleMask_ & StyleMask::fullScreen) != 0; }

  void orderFront();
  void orderOut();
  void makeKeyWindow();
  void makeKeyAndOrderFront();
  // Tells the delegate and the observers, then takes the window off the screen.
  void close();
  // The close button: asks the delegate first.
  void performClose();
  void miniaturize();
  void deminiaturize();
  void zoom();
  void toggleFullScreen();
  // The window follows the pointer from the last mouse-down (a drag of its own).
  void performWindowDrag() { ++drags_; }
  int dragCount() const { return drags_; }

  // With no responder, the window itself takes keyboard focus: no control of
  // its content keeps it.
  bool makeFirstResponder(std::nullptr_t);

  std::shared_ptr<WindowDelegate> delegate() const { return delegate_.lock(); }
  // A window holds its delegate weakly.
  void setDelegate(std::weak_ptr<WindowDelegate> delegate) { delegate_ = std::move(delegate); }

  ObserverToken addObserver(WindowNotification name, std::function<void()> handler);
  void removeObserver(ObserverToken token);

  // The alert shown as a sheet on this window, if any.
  std::shared_ptr<Alert> attachedSheet() const { return sheet_.lock(); }
  void setAttachedSheet(std::weak_ptr<Alert> sheet) { sheet_ = std::move(sheet); }

  // On a display: a native widget (a GtkWidget*) that fills the content area in
  // place of the drawn content view (the web engine's view), null for the drawn
  // view again; and the native window itself (a GtkWindow*). Headless, the first
  // does nothing and the second is null.
  void setNativeContent(void* widget);
  void* nativeWindow() const;
  // The desktop resized the window or took the keyboard to or from it: the model
  // follows without telling the desktop back.
  void desktopResized(Size contentSize);
  void desktopFocused(bool key);
  // The desktop window is drawn from this window and shown (tests).
  bool isLive() const { return live_ != nullptr; }

 private:
  friend class Application;
  struct Passkey {};

 public:
  Window(Passkey, Rect contentRect, std::uint64_t styleMask, BackingStore backing, bool defer);

 private:
  double stripHeight() const;
  void post(WindowNotification name);
  void saveFrame();

  std::uint64_t number_;
  std::uint64_t styleMask_;
  BackingStore backing_;
  bool defer_;
  std::string title_;
  TitleVisibility titleVisibility_ = TitleVisibility::visible;
  bool titlebarTransparent_ = false;
  TitlebarSeparatorStyle separatorStyle_ = TitlebarSeparatorStyle::automatic;
  std::optional<Toolbar> toolbar_;
  bool movableByBackground_ = false;
  bool releasedWhenClosed_ = true;
  TabbingMode tabbingMode_ = TabbingMode::automatic;
  std::optional<ui::Color> backgroundColor_;
  std::optional<Appearance> appearance_;
  Rect frame_;
  Rect zoomRestore_;
  Size minSize_;
  std::string autosaveName_;
  std::shared_ptr<View> contentView_;
  bool visible_ = false;
  bool miniaturized_ = false;
  bool zoomed_ = false;
  int drags_ = 0;
  std::weak_ptr<WindowDelegate> delegate_;
  std::map<ObserverToken, std::pair<WindowNotification, std::function<void()>>> observers_;
  ObserverToken nextToken_ = 1;
  std::weak_ptr<Alert> sheet_;
  std::unique_ptr<LiveWindow> live_;
  bool fromDesktop_ = false;
};

namespace testing_only {
// Forgets every saved frame.
void resetSavedFrames();
}  // namespace testing_only

}  // namespace vesk::appkit
