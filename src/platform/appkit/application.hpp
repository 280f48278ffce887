#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/menu.hpp"
#include "platform/appkit/responder.hpp"
#include "platform/appkit/window.hpp"
#include "platform/drawing/appearance.hpp"

namespace vesk::appkit {

class Application;

namespace testing_only {
void resetApplication();
void setTerminateHandler(Application& application, std::function<void()> handler);
}  // namespace testing_only

enum class ActivationPolicy { regular = 0, accessory = 1, prohibited = 2 };

// What the application tells its delegate. The defaults stand for a delegate
// that does not implement the method.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate();
  virtual void applicationDidFinishLaunching();
  virtual bool applicationShouldHandleReopen(bool hasVisibleWindows);
  virtual bool applicationShouldTerminateAfterLastWindowClosed();
  virtual void applicationWillTerminate();
  // URLs the system asks the application to open (its own URL schemes).
  virtual void openURLs(const std::vector<std::string>& urls);
};

// The shared application object (AppKit's NSApplication): its delegate,
// activation policy, menus, windows, appearance and ending.
class Application {
 public:
  static Application& shared();

  std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_.lock(); }
  // The application holds its delegate weakly; its creator keeps it alive.
  void setDelegate(std::weak_ptr<ApplicationDelegate> delegate) { delegate_ = std::move(delegate); }

  ActivationPolicy activationPolicy() const { return policy_; }
  bool setActivationPolicy(ActivationPolicy policy);
  void activate(bool ignoringOtherApps = true);
  void deactivate() { active_ = false; }
  bool isActive() const { return active_; }
  // How often the application was activated (tests).
  int activationCount() const { return activations_; }

  bool isHidden() const { return hidden_; }
  void hide() {
    hidden_ = true;
    active_ = false;
  }
  void unhide() { hidden_ = false; }

  const std::shared_ptr<Menu>& mainMenu() const { return mainMenu_; }
  void setMainMenu(std::shared_ptr<Menu> menu) { mainMenu_ = std::move(menu); }
  const std::shared_ptr<Menu>& servicesMenu() const { return servicesMenu_; }
  void setServicesMenu(std::shared_ptr<Menu> menu) { servicesMenu_ = std::move(menu); }
  const std::shared_ptr<Menu>& windowsMenu() const { return windowsMenu_; }
  void setWindowsMenu(std::shared_ptr<Menu> menu) { windowsMenu_ = std::move(menu); }
  const std::shared_ptr<Menu>& helpMenu() const { return helpMenu_; }
  void setHelpMenu(std::shared_ptr<Menu> menu) { helpMenu_ = std::move(menu); }

  // The live windows, oldest first.
  std::vector<std::shared_ptr<Window>> windows() const;
  std::shared_ptr<Window> keyWindow() const { return keyWindow_.lock(); }

  // The system's appearance; a change reaches every window's content.
  const Appearance& effectiveAppearance() const { return appearance_; }
  void setEffectiveAppearance(Appearance appearance);

  // Launch: the delegate's applicationDidFinishLaunching.
  void finishLaunching();
  // The Dock icon was clicked again.
  void reopen();
  void open(const std::vector<std::string>& urls);

  // Sends an action to `target`, or along the responder chain when there is
  // none: the key window for window commands, then this object, then the
  // delegate. Answers whether someone took it.
  bool sendAction(const std::string& action, const std::shared_ptr<Responder>& target, MenuItem* sender);
  bool canSend(const std::string& action, const std::shared_ptr<Responder>& target) const;

  // Tells the delegate, then ends the process through the terminate handler.
  void terminate();
  int terminateCount() const { return terminations_; }
  // Launch, then the main loop until the process ends. With a session bus (on a
  // display or not) the application is the one running copy there: a later start
  // hands it its `arguments` (URLs are opened, none brings the copy forward) and
  // this call returns at once in that later copy. A copy that holds the name but
  // does not answer makes this call throw Error before anything is launched. The
  // first copy opens the URLs among its own arguments once launched.
  void run();
  void run(const std::vector<std::string>& arguments);
  // The name the one running copy takes on the session bus; without one every
  // start runs on its own.
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  // Another start of the application asked for it (the session bus reports it):
  // URLs are opened, and with none the application comes forward.
  void startedAgain(const std::vector<std::string>& urls);

 private:
  friend class Window;
  friend void testing_only::resetApplication();
  friend void testing_only::setTerminateHandler(Application& application, std::function<void()> handler);
  Application();
  void reset();
  void registerWindow(const std::shared_ptr<Window>& window);
  void setKeyWindow(const std::shared_ptr<Window>& window);
  void resignKeyWindow(const Window& window);
  bool handlesItself(const std::string& action) const;
  void performItself(const std::string& action);

  std::weak_ptr<ApplicationDelegate> delegate_;
  ActivationPolicy policy_ = ActivationPolicy::regular;
  bool active_ = false;
  int activations_ = 0;
  bool hidden_ = false;
  std::shared_ptr<Menu> mainMenu_;
  std::shared_ptr<Menu> servicesMenu_;
  std::shared_ptr<Menu> windowsMenu_;
  std::shared_ptr<Menu> helpMenu_;
  std::vector<std::weak_ptr<Window>> windows_;
  std::weak_ptr<Window> keyWindow_;
  Appearance appearance_ = Appearance::light();
  std::function<void()> terminateHandler_;
  int terminations_ = 0;
  std::string identifier_;
};

namespace testing_only {

// Back to a new application object: no delegate, windows, menus, key window or
// status items; the default policy, appearance and ending.
void resetApplication();

// What ends the process in place of exiting with status 0.
void setTerminateHandler(Application& application, std::function<void()> handler);

// A new application object for its scope: reset when the scope begins and again
// when it ends, so what one test leaves (a delegate, windows, menus, status
// items, saved frames) never reaches the next, even when it fails midway.
class ScopedFreshApplication {
 public:
  ScopedFreshApplication() { resetApplication(); }
  ~ScopedFreshApplication() { resetApplication(); }
  ScopedFreshApplication(const ScopedFreshApplication&) = delete;
  ScopedFreshApplication& operator=(const ScopedFreshApplication&) = delete;
};

}  // namespace testing_only

}  // namespace vesk::appkit
