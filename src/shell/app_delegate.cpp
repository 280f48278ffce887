/*
 * Ties the application's life cycle to its parts: it starts them at launch, routes menu actions
 * and settings callbacks to its own methods, and decides when an update may be installed. Menu
 * actions arrive as strings, are looked up in one table and call a method here; the settings take
 * the closures that wireState puts into the shared state. Work is confined to the main queue, and
 * stored callbacks hold the delegate weakly.
 */
#include "shell/app_delegate.hpp"

#include <algorithm>
#include <map>

#include "foundation/constants.hpp"
#include "shell/bring_up.hpp"
#include "shell/main_menu.hpp"

namespace vesk {

namespace {
using appkit::Application;
}  // namespace

AppDelegate::AppDelegate() : AppDelegate(Core(), ShellEnvironment::current()) {}

// The collaborators post to the main queue in force when the delegate is made (a
// test's manual queue), and keep it alive for the jobs that answer on it late.
AppDelegate::AppDelegate(Core core, ShellEnvironment environment)
    : core(std::move(core)),
      environment(std::move(environment)),
      state(std::make_shared<AppState>()),
      statusMenu_(*this, this->core, this->environment, state, currentMainQueue()),
      windows_(*this, this->core, state, currentMainQueue()),
      signInFlow_(*this, this->core, this->environment, currentMainQueue()),
      actions_(*this, this->core, this->environment, currentMainQueue()) {
  requireMainQueue();
}

// Its windows and their desktop counterparts go with it.
AppDelegate::~AppDelegate() { requireMainQueue(); }

const std::shared_ptr<Updater>& AppDelegate::updater() {
  requireMainQueue();
  // Made at the first request and kept, so the callbacks set at launch sit on the same updater
  // that later calls use. The environment's factory, when there is one, comes before the default.
  if (!updater_) updater_ = environment.makeUpdater ? environment.makeUpdater(core) : Updater::create(core);
  return updater_;
}

UpdatePhase AppDelegate::updatePhase() {
  // With the test hook set, no updater is created; otherwise even this question creates one.
  if (environment.testing_only.updatePhase) return environment.testing_only.updatePhase();
  return updater()->phase();
}

void AppDelegate::install(bool relaunch, bool inBackground) {
  requireMainQueue();
  if (environment.testing_only.install) return environment.testing_only.install(relaunch, inBackground);
  updater()->install(relaunch, inBackground);
}

// Starts the parts in order: menu and state callbacks first, then the status menu and updater,
// then windows. A background start goes through all but the last step.
void AppDelegate::applicationDidFinishLaunching() {
  requireMainQueue();
  auto arguments = environment.arguments ? environment.arguments() : std::vector<std::string>{};
  bool flagged = std::find(arguments.begin(), arguments.end(), "--background") != arguments.end();
  auto service = environment.environment ? environment.environment("XPC_SERVICE_NAME") : std::nullopt;
  // Either sign is enough for a background start: the flag, or launchd's service name equal to the
  // app's label. A missing variable is nullopt and matches no label.
  windows_.setBackground(flagged || service == std::string(APP_LABEL));

  auto& application = Application::shared();
  application.setMainMenu(Menus::build(*this));
  wireState();

  statusMenu_.start();

  auto& updates = updater();
  // Both callbacks are set before start(), so a change reported early in the updater's work isn't
  // missed.
  updates->onChange = [weak = weak()] {
    if (auto self = weak.lock()) self->draw();
  };
  // Answers whether an update may go in at this moment: no while the app is in use, and no once
  // the delegate is gone.
  updates->installNow = [weak = weak()] {
    auto self = weak.lock();
    return self && !self->inUse();
  };
  updates->start();

  if (windows_.background()) return;

  // Comes before any other window opens; once the person chooses the move, the rest of the launch
  // is skipped.
  if (core.account() && environment.bundleNeedsMove()) {
    if (offerMove()) return;
  }

  bringUp();

  auto account = core.account();
  // An account alone isn't enough: without a token the person gets the welcome window, as on a
  // first start.
  if (account && account->token()) return showWeb(*account, std::nullopt);
  showWelcome(std::nullopt);
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
  requireMainQueue();
  if (!hasVisibleWindows) open(std::nullopt);
  return true;
}

// With its windows closed the app lives on in the status menu, where its commands stay available.
bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() { return false; }

void AppDelegate::applicationWillTerminate() {
  requireMainQueue();
  // Quitting is a moment to install a ready update. The first false means no relaunch, unlike
  // applyUpdate, which passes true.
  if (std::holds_alternative<UpdatePhase::Ready>(updatePhase())) install(false, false);
}

void AppDelegate::wireState() {
  requireMainQueue();
  // Turns a method into a closure for the state. The delegate owns the state and the state owns
  // the closures, so a strong reference in them would form a cycle and keep all of them alive.
  auto call = [weak = weak()](void (AppDelegate::*method)()) {
    return [weak, method] {
      if (auto self = weak.lock()) ((*self).*method)();
    };
  };
  state->checkUpdates = call(&AppDelegate::checkForUpdates);
  state->applyUpdate = call(&AppDelegate::applyUpdate);
  state->setOpenAtLogin = [weak = weak()](bool on) {
    if (auto self = weak.lock()) self->setOpenAtLogin(on);
  };
  state->runSessions = call(&AppDelegate::runSessions);
  state->disconnect = call(&AppDelegate::disconnect);
  state->restartWorker = call(&AppDelegate::restartWorker);
  state->showLog = call(&AppDelegate::showLog);
  state->signIn = [weak = weak()] {
    if (auto self = weak.lock()) self->open(std::nullopt);
  };
  state->signOut = call(&AppDelegate::signOutFromMenu);
  state->openVeskSettings = [weak = weak()] {
    if (auto self = weak.lock()) self->open(std::string("#/settings"));
  };
  state->acknowledgements = call(&AppDelegate::acknowledgements);
  state->uninstall = call(&AppDelegate::uninstall);
}

void AppDelegate::openURLs(const std::vector<std::string>& urls) {
  requireMainQueue();
  // The sign-in flow takes the addresses first, so the test below already sees a window it may
  // have opened.
  signInFlow_.takeReturns(urls);
  if (!windowOpen()) open(std::nullopt);
}

// Tells installNow to hold an update back: a visible window, a sign-in or a set-up under way, or a
// page that is capturing counts as use.
bool AppDelegate::inUse() const {
  auto visible = [](const std::shared_ptr<appkit::Window>& window) { return window && window->isVisible(); };
  const auto& main = windows_.main();
  const auto& welcome = signInFlow_.welcome();
  if (windows_.mainShown()) return true;
  if (main && visible(main->window())) return true;
  if (welcome && visible(welcome->window())) return true;
  if (visible(windows_.aboutWindow()) || visible(windows_.settingsWindow())) return true;
  if (signInFlow_.signingIn()) return true;
  if (signInFlow_.settingUp()) return true;
  if (!main || !main->web) return false;
  // Reached when no window is visible, so this covers a call that goes on in a hidden page. Any
  // capture state but none counts.
  return main->web->microphoneCaptureState() != MediaCaptureState::none ||
         main->web->cameraCaptureState() != MediaCaptureState::none;
}

namespace {
using Action = void (*)(AppDelegate&, appkit::MenuItem*);

// The keys are the menu items' action strings, and a trailing colon is part of the key: "quit" is
// found, "quit:" is not. The table is built once, at the first call. An action missing here makes
// respondsTo false and perform do nothing.
const std::map<std::string, Action>& selectors() {
  static const std::map<std::string, Action> table = {
      {"showMain:", [](AppDelegate& d, appkit::MenuItem*) { d.showMain(); }},
      {"openHelp:", [](AppDelegate& d, appkit::MenuItem*) { d.openHelp(); }},
      {"about:", [](AppDelegate& d, appkit::MenuItem*) { d.about(); }},
      {"openSettings:", [](AppDelegate& d, appkit::MenuItem*) { d.openSettings(); }},
      {"runSessions", [](AppDelegate& d, appkit::MenuItem*) { d.runSessions(); }},
      {"showLog", [](AppDelegate& d, appkit::MenuItem*) { d.showLog(); }},
      {"restartWorker", [](AppDelegate& d, appkit::MenuItem*) { d.restartWorker(); }},
      {"acknowledgements", [](AppDelegate& d, appkit::MenuItem*) { d.acknowledgements(); }},
      {"getClaude", [](AppDelegate& d, appkit::MenuItem*) { d.getClaude(); }},
      {"disconnect", [](AppDelegate& d, appkit::MenuItem*) { d.disconnect(); }},
      {"uninstall", [](AppDelegate& d, appkit::MenuItem*) { d.uninstall(); }},
      {"quit", [](AppDelegate& d, appkit::MenuItem*) { d.quit(); }},
      {"signOutFromMenu:", [](AppDelegate& d, appkit::MenuItem*) { d.signOutFromMenu(); }},
      {"checkForUpdates:", [](AppDelegate& d, appkit::MenuItem*) { d.checkForUpdates(); }},
      {"applyUpdate:", [](AppDelegate& d, appkit::MenuItem*) { d.applyUpdate(); }},
      {"reloadPage:", [](AppDelegate& d, appkit::MenuItem* s) { d.webCommand("reloadPage:", s); }},
      {"zoomIn:", [](AppDelegate& d, appkit::MenuItem* s) { d.webCommand("zoomIn:", s); }},
      {"zoomOut:", [](AppDelegate& d, appkit::MenuItem* s) { d.webCommand("zoomOut:", s); }},
      {"actualSize:", [](AppDelegate& d, appkit::MenuItem* s) { d.webCommand("actualSize:", s); }},
      {"goBack:", [](AppDelegate& d, appkit::MenuItem* s) { d.webCommand("goBack:", s); }},
      {"goForward:", [](AppDelegate& d, appkit::MenuItem* s) { d.webCommand("goForward:", s); }},
  };
  return table;
}

// A new page command needs its name here, a row in selectors() and a branch in
// AppActions::webCommand.
bool isPageCommand(const std::string& action) {
  return action == "reloadPage:" || action == "zoomIn:" || action == "zoomOut:" || action == "actualSize:" ||
         action == "goBack:" || action == "goForward:";
}
}  // namespace

bool AppDelegate::respondsTo(const std::string& action) const { return selectors().count(action) > 0; }

void AppDelegate::perform(const std::string& action, appkit::MenuItem* sender) {
  requireMainQueue();
  auto found = selectors().find(action);
  if (found == selectors().end()) return;
  // The action may release the last other reference to this delegate.
  auto keep = shared_from_this();
  found->second(*this, sender);
}

std::optional<bool> AppDelegate::validateMenuItem(const appkit::MenuItem& item) const {
  const auto& action = item.action();
  if (action.empty()) return true;
  // Signing out is disabled while an operation holds the menu, so the account isn't removed in the
  // middle of a pairing or an uninstall.
  if (action == "signOutFromMenu:") return core.account().has_value() && !statusMenu_.busy();
  const auto& main = windows_.main();
  // Reloading, zooming and history need a page in view, so a hidden main window disables them as a
  // missing one does.
  if (isPageCommand(action)) return main && main->window() && main->window()->isVisible();
  return true;
}

}  // namespace vesk
