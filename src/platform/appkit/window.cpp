/*
 * Keeps each window's state in the model and passes changes on to its desktop counterpart,
 * `live_`, when there is one. Setters store the new value before calling `live_`, so the
 * counterpart finds it when it reads the model. Changes that begin at the desktop come in through
 * desktopResized and desktopFocused, which raise `fromDesktop_` around the ordinary methods to
 * stop an echo. Which window is key is held by the Application, so focusing, hiding and closing go
 * through it.
 */
#include "platform/appkit/window.hpp"

#include <vector>

#include "base/main_queue.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/live_parts.hpp"

namespace vesk::appkit {
namespace {

// One map for all windows, so a saved frame outlives its window and a later window can take it up
// by name.
std::map<std::string, Rect>& savedFrames() {
  static std::map<std::string, Rect> frames;
  return frames;
}

std::uint64_t nextWindowNumber() {
  static std::uint64_t number = 0;
  return ++number;
}

}  // namespace

WindowDelegate::~WindowDelegate() = default;
bool WindowDelegate::windowShouldClose(Window&) { return true; }
void WindowDelegate::windowWillClose(Window&) {}
std::optional<std::uint64_t> WindowDelegate::willUseFullScreenPresentationOptions(Window&, std::uint64_t) {
  return std::nullopt;
}

Screen& Screen::main() {
  static Screen screen;
  return screen;
}

void Screen::setFrames(Rect frame, Rect visibleFrame) {
  frame_ = frame;
  visibleFrame_ = visibleFrame;
}

// The counterpart and the application's list both need a finished window held by a shared_ptr, so
// they are set up here and not in the constructor.
std::shared_ptr<Window> Window::make(Rect contentRect, std::uint64_t styleMask, BackingStore backing, bool defer) {
  requireMainQueue();
  auto window = std::make_shared<Window>(Passkey{}, contentRect, styleMask, backing, defer);
  window->live_.reset(makeLiveWindow(*window));
  Application::shared().registerWindow(window);
  return window;
}

Window::Window(Passkey, Rect contentRect, std::uint64_t styleMask, BackingStore backing, bool defer)
    : number_(nextWindowNumber()), styleMask_(styleMask), backing_(backing), defer_(defer) {
  requireMainQueue();
  frame_ = contentRect;
  // The caller gives the content's size and the frame adds the title bar. A titled 800 x 600
  // window gets a frame 628 high, as no toolbar is set yet, and contentRect() takes the 28 off
  // again.
  if ((styleMask_ & StyleMask::fullSizeContentView) == 0) frame_.size.height += stripHeight();
}

// Takes its desktop counterpart with it.
Window::~Window() { requireMainQueue(); }

void Window::setStyleMask(std::uint64_t mask) {
  styleMask_ = mask;
  if (live_) live_->sync();
}

void Window::setMinSize(Size size) {
  minSize_ = size;
  if (live_) live_->sync();
}

void Window::setTitle(std::string title) {
  title_ = std::move(title);
  if (live_) live_->sync();
}

void Window::setBackgroundColor(std::optional<ui::Color> color) {
  backgroundColor_ = std::move(color);
  if (live_) live_->contentChanged();
}

void Window::setAppearance(std::optional<Appearance> appearance) {
  appearance_ = std::move(appearance);
  if (contentView_) contentView_->effectiveAppearanceChanged();
  if (live_) live_->contentChanged();
}

void Window::setNativeContent(void* widget) {
  if (live_) live_->setNativeContent(widget);
}

void* Window::nativeWindow() const { return live_ ? live_->nativeWindow() : nullptr; }

// Without the flag, setContentSize would send the size straight back to the desktop that reported
// it.
void Window::desktopResized(Size contentSize) {
  fromDesktop_ = true;
  setContentSize(contentSize);
  fromDesktop_ = false;
}

// A report that matches the model, or that concerns a window the model does not show, is dropped.
void Window::desktopFocused(bool key) {
  if (key == isKeyWindow() || !visible_) return;
  fromDesktop_ = true;
  if (key) {
    makeKeyWindow();
  } else {
    Application::shared().resignKeyWindow(*this);
  }
  fromDesktop_ = false;
}

Appearance Window::effectiveAppearance() const {
  return appearance_ ? *appearance_ : Application::shared().effectiveAppearance();
}

// The frame is stored first because contentRect() and saveFrame() both read it.
void Window::setFrame(Rect frame) {
  frame_ = frame;
  if (contentView_) contentView_->setFrame(contentRect());
  saveFrame();
  if (live_ && !fromDesktop_) live_->sync();
}

double Window::stripHeight() const {
  if ((styleMask_ & StyleMask::titled) == 0) return 0;
  return toolbar_ ? toolbarTitlebarHeight : titlebarHeight;
}

Rect Window::contentRect() const {
  Rect content{{0, 0}, frame_.size};
  if ((styleMask_ & StyleMask::fullSizeContentView) == 0) content.size.height -= stripHeight();
  return content;
}

void Window::setContentSize(Size size) {
  frame_.size = size;
  if ((styleMask_ & StyleMask::fullSizeContentView) == 0) frame_.size.height += stripHeight();
  if (contentView_) contentView_->setFrame(contentRect());
  saveFrame();
  if (live_ && !fromDesktop_) live_->sync();
}

// Only a full-size content view still has the strip to subtract, since contentRect() has already
// done so otherwise. With a toolbar, a full-size 600-high titled window leaves 548, or all 600 in
// full screen. A window lower than its strip gives 0.
Rect Window::contentLayoutRect() const {
  Rect layout = contentRect();
  bool underTitlebar = (styleMask_ & StyleMask::fullSizeContentView) != 0;
  if (underTitlebar && !isFullScreen()) layout.size.height -= stripHeight();
  if (layout.size.height < 0) layout.size.height = 0;
  return layout;
}

// The enum's order sets the position from the left. In a 628-high frame without a toolbar, the
// buttons start at x = 7, 27 and 47, and y = 628 - 14 - 8 = 606 centres the 16-high button in the
// strip. With y = 0 at the bottom, that is the top edge's strip.
std::optional<Rect> Window::standardWindowButton(WindowButton button) const {
  if ((styleMask_ & StyleMask::titled) == 0) return std::nullopt;
  double first = toolbar_ ? 20 : 7;
  double x = first + 20 * static_cast<int>(button);
  double y = frame_.size.height - stripHeight() / 2 - 8;
  return makeRect(x, y, 14, 16);
}

void Window::center() {
  Rect visible = Screen::main().visibleFrame();
  frame_.origin.x = visible.midX() - frame_.size.width / 2;
  frame_.origin.y = visible.midY() - frame_.size.height / 2;
  saveFrame();
}

// Goes through setFrame, so the content view follows and the frame is also stored under this
// window's own autosave name. An unknown name changes nothing.
bool Window::setFrameUsingName(const std::string& name) {
  auto found = savedFrames().find(name);
  if (found == savedFrames().end()) return false;
  setFrame(found->second);
  return true;
}

// A name in use by another listed window is refused. An empty name is accepted and turns saving
// off. Taking a name overwrites the frame stored under it at once, so call setFrameUsingName first
// to restore the old one.
bool Window::setFrameAutosaveName(const std::string& name) {
  for (const auto& other : Application::shared().windows()) {
    if (other.get() != this && !name.empty() && other->autosaveName_ == name) return false;
  }
  autosaveName_ = name;
  saveFrame();
  return true;
}

void Window::saveFrame() {
  if (!autosaveName_.empty()) savedFrames()[autosaveName_] = frame_;
}

namespace testing_only {

void resetSavedFrames() { savedFrames().clear(); }

}  // namespace testing_only

void Window::setContentView(std::shared_ptr<View> view) {
  requireMainQueue();
  if (contentView_) contentView_->setWindow({});
  contentView_ = std::move(view);
  if (!contentView_) return;
  // The link is set before the next two calls so that a view asking for its window() during them
  // finds this one.
  contentView_->setWindow(weak_from_this());
  contentView_->setFrame(contentRect());
  contentView_->effectiveAppearanceChanged();
  if (live_) live_->contentChanged();
}

bool Window::isKeyWindow() const { return Application::shared().keyWindow().get() == this; }

void Window::orderFront() {
  requireMainQueue();
  // A miniaturized window comes back through deminiaturize(), which shows it and also tells the
  // observers.
  if (miniaturized_) {
    deminiaturize();
    return;
  }
  visible_ = true;
  if (live_) live_->show(false);
}

void Window::orderOut() {
  requireMainQueue();
  visible_ = false;
  Application::shared().resignKeyWindow(*this);
  if (live_) live_->hide();
}

void Window::makeKeyWindow() {
  requireMainQueue();
  if (!visible_) return;
  Application::shared().setKeyWindow(shared_from_this());
  if (live_ && !fromDesktop_) live_->show(true);
}

// The order matters: makeKeyWindow() does nothing while the window is not visible.
void Window::makeKeyAndOrderFront() {
  orderFront();
  makeKeyWindow();
}

void Window::close() {
  requireMainQueue();
  // Keeps the window alive to the end of the call, even if the delegate or an observer drops the
  // last other reference. Both are told while the window still counts as visible.
  auto self = shared_from_this();
  if (auto delegate = delegate_.lock()) delegate->windowWillClose(*this);
  post(WindowNotification::willClose);
  visible_ = false;
  miniaturized_ = false;
  Application::shared().resignKeyWindow(*this);
  if (live_) live_->hide();
}

void Window::performClose() {
  if ((styleMask_ & StyleMask::closable) == 0) return;
  if (auto delegate = delegate_.lock()) {
    if (!delegate->windowShouldClose(*this)) return;
  }
  close();
}

// A miniaturized window counts as not visible and gives up key state. Observers are told last,
// when the model and the desktop have both changed.
void Window::miniaturize() {
  if ((styleMask_ & StyleMask::miniaturizable) == 0 || miniaturized_) return;
  miniaturized_ = true;
  visible_ = false;
  Application::shared().resignKeyWindow(*this);
  if (live_) live_->miniaturize();
  post(WindowNotification::didMiniaturize);
}

void Window::deminiaturize() {
  if (!miniaturized_) return;
  miniaturized_ = false;
  visible_ = true;
  if (live_) live_->show(false);
  post(WindowNotification::didDeminiaturize);
}

void Window::zoom() {
  if ((styleMask_ & StyleMask::resizable) == 0) return;
  if (zoomed_) {
    zoomed_ = false;
    setFrame(zoomRestore_);
    return;
  }
  // The current frame must be kept before setFrame replaces it, as the next zoom() returns to it.
  zoomRestore_ = frame_;
  zoomed_ = true;
  setFrame(Screen::main().visibleFrame());
}

// The "will" notifications go out while isFullScreen() still gives the old answer, the "did" ones
// after the bit and the desktop have changed. The model's frame stays as it was.
void Window::toggleFullScreen() {
  if ((styleMask_ & StyleMask::resizable) == 0) return;
  auto self = shared_from_this();
  if (isFullScreen()) {
    post(WindowNotification::willExitFullScreen);
    styleMask_ &= ~StyleMask::fullScreen;
    if (live_) live_->setFullScreen(false);
    post(WindowNotification::didExitFullScreen);
    return;
  }
  post(WindowNotification::willEnterFullScreen);
  styleMask_ |= StyleMask::fullScreen;
  if (live_) live_->setFullScreen(true);
  post(WindowNotification::didEnterFullScreen);
}

bool Window::makeFirstResponder(std::nullptr_t) {
  if (contentView_) contentView_->resignFocus();
  return true;
}

Window::ObserverToken Window::addObserver(WindowNotification name, std::function<void()> handler) {
  ObserverToken token = nextToken_++;
  observers_[token] = {name, std::move(handler)};
  return token;
}

void Window::removeObserver(ObserverToken token) { observers_.erase(token); }

// Handlers run in the order they were added, since tokens only grow. One removed during the round
// is still called from the copy, and one added waits for the next post.
void Window::post(WindowNotification name) {
  // Observers may remove themselves while being told.
  std::vector<std::function<void()>> handlers;
  for (const auto& [token, entry] : observers_) {
    if (entry.first == name) handlers.push_back(entry.second);
  }
  for (const auto& handler : handlers) handler();
}

}  // namespace vesk::appkit
