/*
 * Holds the application's shared state and routes to its windows and delegate what the desktop and
 * the menus ask for. run() claims the session's single instance, installs the terminate handler,
 * queues the launch and enters the main loop; a later start of the program arrives through
 * startedAgain(). An action with a target goes to that target alone, and one without goes to the
 * application or its key window first, then to the delegate. Delegate, windows and key window are
 * held weakly, so they are locked before use and skipped when gone.
 */
#include "platform/appkit/application.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/main_queue.hpp"
#include "base/session_instance.hpp"
#include "base/task_runner.hpp"
#include "platform/appkit/live_parts.hpp"
#include "platform/appkit/status_item.hpp"

namespace vesk::appkit {
namespace {

// How long quitting waits for background jobs to notice their stop.
constexpr std::chrono::seconds quitBound{3};

bool isWindowCommand(const std::string& action) {
  return action == "performClose:" || action == "performMiniaturize:" || action == "performZoom:" ||
         action == "toggleFullScreen:";
}

bool isApplicationCommand(const std::string& action) {
  return action == "terminate:" || action == "hide:" || action == "hideOtherApplications:" ||
         action == "unhideAllApplications:" || action == "arrangeInFront:";
}

// An argument that names a URL (a scheme, then "://"), as the desktop passes the
// links it hands to the application.
bool isURL(const std::string& argument) {
  std::size_t colon = argument.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  // The cast is needed: std::isalpha is undefined for negative values, which a char of non-ASCII
  // text can have.
  if (!std::isalpha(static_cast<unsigned char>(argument[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = argument[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::shared_ptr<Responder> delegateResponder(const std::shared_ptr<ApplicationDelegate>& delegate) {
  // Null both when there is no delegate and when the delegate is not a Responder, so callers check
  // the result.
  return std::dynamic_pointer_cast<Responder>(delegate);
}

}  // namespace

ApplicationDelegate::~ApplicationDelegate() = default;
void ApplicationDelegate::applicationDidFinishLaunching() {}
bool ApplicationDelegate::applicationShouldHandleReopen(bool) { return true; }
bool ApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed() { return false; }
void ApplicationDelegate::applicationWillTerminate() {}
void ApplicationDelegate::openURLs(const std::vector<std::string>&) {}

Application& Application::shared() {
  static Application application;
  return application;
}

Application::Application() = default;

bool Application::setActivationPolicy(ActivationPolicy policy) {
  policy_ = policy;
  return true;
}

void Application::activate(bool) {
  active_ = true;
  hidden_ = false;
  ++activations_;
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  // The result holds strong references, so a window cannot be destroyed while a caller loops over
  // it.
  std::vector<std::shared_ptr<Window>> live;
  for (const auto& weak : windows_) {
    if (auto window = weak.lock()) live.push_back(window);
  }
  return live;
}

void Application::registerWindow(const std::shared_ptr<Window>& window) {
  // Expired entries are dropped at each registration, which keeps the list from growing as windows
  // come and go.
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const auto& w) { return w.expired(); }),
                 windows_.end());
  windows_.push_back(window);
}

void Application::setKeyWindow(const std::shared_ptr<Window>& window) {
  auto previous = keyWindow_.lock();
  if (previous == window) return;
  // Stored before either notification goes out, so observers already find the new key window in
  // place. Setting the same window again posts nothing.
  keyWindow_ = window;
  if (previous) previous->post(WindowNotification::didResignKey);
  if (window) window->post(WindowNotification::didBecomeKey);
}

void Application::resignKeyWindow(const Window& window) {
  auto key = keyWindow_.lock();
  // Resigning a window that is not key changes nothing. Without a key window the pointer is null
  // and differs too, so this also guards the call below.
  if (key.get() != &window) return;
  keyWindow_.reset();
  key->post(WindowNotification::didResignKey);
}

void Application::setEffectiveAppearance(Appearance appearance) {
  appearance_ = std::move(appearance);
  for (const auto& window : windows()) {
    // A window with an appearance of its own does not follow the application's, so its views are
    // not told.
    if (!window->appearance() && window->contentView()) window->contentView()->effectiveAppearanceChanged();
  }
}

void Application::finishLaunching() {
  if (auto delegate = delegate_.lock()) delegate->applicationDidFinishLaunching();
}

void Application::reopen() {
  auto all = windows();
  bool visible = std::any_of(all.begin(), all.end(), [](const auto& w) { return w->isVisible(); });
  if (auto delegate = delegate_.lock()) delegate->applicationShouldHandleReopen(visible);
}

void Application::open(const std::vector<std::string>& urls) {
  if (auto delegate = delegate_.lock()) delegate->openURLs(urls);
}

bool Application::handlesItself(const std::string& action) const {
  if (isApplicationCommand(action)) return true;
  if (!isWindowCommand(action)) return false;
  auto key = keyWindow();
  // False here, or for a style that lacks the command, lets sendAction() go on to the delegate.
  if (!key) return false;
  if (action == "performClose:") return (key->styleMask() & StyleMask::closable) != 0;
  if (action == "performMiniaturize:") return (key->styleMask() & StyleMask::miniaturizable) != 0;
  // What is left is performZoom: and toggleFullScreen:, which both need a resizable window.
  return (key->styleMask() & StyleMask::resizable) != 0;
}

void Application::performItself(const std::string& action) {
  if (action == "terminate:") return terminate();
  if (action == "hide:") return hide();
  if (action == "unhideAllApplications:") return unhide();
  if (action == "hideOtherApplications:") return;
  if (action == "arrangeInFront:") {
    for (const auto& window : windows()) {
      if (window->isVisible()) window->orderFront();
    }
    return;
  }
  auto key = keyWindow();
  if (!key) return;
  if (action == "performClose:") return key->performClose();
  if (action == "performMiniaturize:") return key->miniaturize();
  if (action == "performZoom:") return key->zoom();
  if (action == "toggleFullScreen:") return key->toggleFullScreen();
}

// Walks the same order as sendAction(), so the two must change together; otherwise an action could
// be reported as possible and then refused.
bool Application::canSend(const std::string& action, const std::shared_ptr<Responder>& target) const {
  if (action.empty()) return false;
  if (target) return target->respondsTo(action);
  if (handlesItself(action)) return true;
  auto responder = delegateResponder(delegate_.lock());
  return responder && responder->respondsTo(action);
}

bool Application::sendAction(const std::string& action, const std::shared_ptr<Responder>& target, MenuItem* sender) {
  if (action.empty()) return false;
  if (target) {
    // A target that does not respond ends the search: neither the application nor the delegate is
    // tried.
    if (!target->respondsTo(action)) return false;
    target->perform(action, sender);
    return true;
  }
  if (handlesItself(action)) {
    performItself(action);
    return true;
  }
  auto responder = delegateResponder(delegate_.lock());
  if (!responder || !responder->respondsTo(action)) return false;
  responder->perform(action, sender);
  return true;
}

void Application::terminate() {
  ++terminations_;
  // The delegate hears first, because the handler that run() installs exits the process and does
  // not return.
  if (auto delegate = delegate_.lock()) delegate->applicationWillTerminate();
  if (terminateHandler_) terminateHandler_();
}

void Application::run() { run({}); }

void Application::startedAgain(const std::vector<std::string>& urls) {
  // Links alone are passed on to the delegate; this path neither activates the application nor
  // raises its windows.
  if (!urls.empty()) return open(urls);
  activate();
  reopen();
  for (const auto& window : windows()) {
    if (window->isVisible()) window->orderFront();
  }
  // Comes after the loop over the other windows so that the key window is ordered last.
  if (auto key = keyWindow()) key->makeKeyAndOrderFront();
}

void Application::run(const std::vector<std::string>& arguments) {
  std::vector<std::string> urls;
  for (const auto& argument : arguments) {
    if (isURL(argument)) urls.push_back(argument);
  }
  // An empty identifier skips the claim, and the application then runs without looking for another
  // copy.
  if (!identifier_.empty()) {
    // A login start that finds a copy running has nothing to show.
    bool login = std::find(arguments.begin(), arguments.end(), "--background") != arguments.end();
    auto heard = [this](const std::vector<std::string>& later) { startedAgain(later); };
    // Comes before the launch is queued, so a start that was handed over never reports a launch to
    // its own delegate.
    if (claimSessionInstance(identifier_, urls, !login, heard) == InstanceClaim::handedOver) return;
  }
  if (LiveApplication* live = liveApplication()) live->followAppearance();
  // Only the running application ends the process; outside run() (as in tests)
  // terminate() tells the delegate and records it, and nothing exits.
  if (!terminateHandler_) {
    // Installed only when no handler is set, so one given through setTerminateHandler() stays in
    // force.
    terminateHandler_ = [] {
      stopMainLoop();
      // No job may sit inside libcurl or OpenSSL while their exit clean-up runs.
      TaskRunner::shared().shutdown(quitBound);
      std::exit(0);
    };
  }
  // Queued so that the launch runs inside the main loop. The delegate finishes launching before it
  // gets the links this start came with.
  mainQueue().post([this, urls] {
    finishLaunching();
    if (!urls.empty()) open(urls);
  });
  runMainLoop();
}

// The application is one static object, so without this the state of one test would reach the
// next.
void Application::reset() {
  delegate_.reset();
  policy_ = ActivationPolicy::regular;
  active_ = false;
  activations_ = 0;
  hidden_ = false;
  mainMenu_.reset();
  servicesMenu_.reset();
  windowsMenu_.reset();
  helpMenu_.reset();
  windows_.clear();
  // Cleared directly rather than through setKeyWindow(), so no window is notified.
  keyWindow_.reset();
  appearance_ = Appearance::light();
  terminateHandler_ = nullptr;
  terminations_ = 0;
  StatusBar::system().removeAll();
  testing_only::resetSavedFrames();
}

namespace testing_only {

void resetApplication() { Application::shared().reset(); }

void setTerminateHandler(Application& application, std::function<void()> handler) {
  // An empty handler makes the next run() install the one that exits the process.
  application.terminateHandler_ = std::move(handler);
}

}  // namespace testing_only

}  // namespace vesk::appkit
