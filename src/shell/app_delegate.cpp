#include "shell/app_delegate.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <system_error>

#include "core/args.hpp"
#include "core/mover.hpp"
#include "foundation/constants.hpp"
#include "base/bundle.hpp"
#include "shell/main_menu.hpp"

namespace vesk {

namespace {

using appkit::ActivationPolicy;
using appkit::Application;

constexpr double refreshEvery = 30.0;

std::optional<std::filesystem::path> bundleAcknowledgements() {
  auto file = resourcesPath() / "Acknowledgements.txt";
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

}  // namespace

ShellEnvironment ShellEnvironment::current() {
  ShellEnvironment environment;
  environment.arguments = [] { return args(); };
  environment.environment = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  };
  environment.bundle = bundlePath().value_or(executablePath().parent_path());
  // Only a running .app bundle can be moved (the mover refuses anything else), so a
  // bare executable, as a Linux build runs, is never offered the move.
  environment.needsMove = [](const std::filesystem::path& url) {
    return bundlePath().has_value() && Mover::needsMove(url);
  };
  environment.moveAndRelaunch = [] { Mover::moveAndRelaunch(); };
  environment.makeUpdater = [](const Core& core) { return Updater::create(core); };
  environment.acknowledgements = bundleAcknowledgements;
  return environment;
}

AppDelegate::AppDelegate() : AppDelegate(Core(), ShellEnvironment::current()) {}

AppDelegate::AppDelegate(Core core, ShellEnvironment environment)
    : core(std::move(core)),
      environment(std::move(environment)),
      state(std::make_shared<AppState>()),
      menu(std::make_shared<appkit::Menu>()) {}

AppDelegate::~AppDelegate() {
  if (timer) mainQueue().cancel(*timer);
}

const std::shared_ptr<Updater>& AppDelegate::updater() {
  if (!updater_) updater_ = environment.makeUpdater ? environment.makeUpdater(core) : Updater::create(core);
  return updater_;
}

UpdatePhase AppDelegate::updatePhase() {
  if (environment.updatePhase) return environment.updatePhase();
  return updater()->phase();
}

void AppDelegate::install(bool relaunch, bool inBackground) {
  if (environment.install) return environment.install(relaunch, inBackground);
  updater()->install(relaunch, inBackground);
}

void AppDelegate::applicationDidFinishLaunching() {
  auto arguments = environment.arguments ? environment.arguments() : std::vector<std::string>{};
  bool flagged = std::find(arguments.begin(), arguments.end(), "--background") != arguments.end();
  auto service = environment.environment ? environment.environment("XPC_SERVICE_NAME") : std::nullopt;
  background = flagged || service == std::string(APP_LABEL);

  auto& application = Application::shared();
  application.setMainMenu(Menus::build(*this));
  wireState();

  item = appkit::StatusBar::system().statusItem(appkit::squareStatusItemLength);
  menu->setDelegate(weak_from_this());
  menu->setAutoenablesItems(false);
  item->setMenu(menu);

  draw();
  refresh();

  timer = mainQueue().every(MainQueue::Duration(refreshEvery), [weak = weak()] {
    if (auto self = weak.lock()) self->refresh();
  });

  auto& updates = updater();
  updates->onChange = [weak = weak()] {
    if (auto self = weak.lock()) self->draw();
  };
  updates->installNow = [weak = weak()] {
    auto self = weak.lock();
    return self && !self->inUse();
  };
  updates->start();

  if (background) return;

  if (core.account() && environment.needsMove && environment.needsMove(environment.bundle)) {
    if (offerMove()) return;
  }

  application.setActivationPolicy(ActivationPolicy::regular);
  application.activate(true);

  auto account = core.account();
  if (account && account->token()) return showWeb(*account, std::nullopt);
  showWelcome(std::nullopt);
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows) {
  if (!hasVisibleWindows) open(std::nullopt);
  return true;
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() { return false; }

void AppDelegate::applicationWillTerminate() {
  if (std::holds_alternative<UpdatePhase::Ready>(updatePhase())) install(false, false);
}

void AppDelegate::wireState() {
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

bool AppDelegate::inUse() const {
  auto visible = [](const std::shared_ptr<appkit::Window>& window) { return window && window->isVisible(); };
  if (mainShown) return true;
  if (main && visible(main->window())) return true;
  if (welcome && visible(welcome->window())) return true;
  if (visible(aboutWindow) || visible(settingsWindow)) return true;
  if (signInTask) return true;
  if (settingUp) return true;
  if (!main || !main->web) return false;
  return main->web->microphoneCaptureState() != MediaCaptureState::none ||
         main->web->cameraCaptureState() != MediaCaptureState::none;
}

namespace {
using Action = void (*)(AppDelegate&, appkit::MenuItem*);

const std::map<std::string, Action>& actions() {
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

bool isPageCommand(const std::string& action) {
  return action == "reloadPage:" || action == "zoomIn:" || action == "zoomOut:" || action == "actualSize:" ||
         action == "goBack:" || action == "goForward:";
}
}  // namespace

bool AppDelegate::respondsTo(const std::string& action) const { return actions().count(action) > 0; }

void AppDelegate::perform(const std::string& action, appkit::MenuItem* sender) {
  auto found = actions().find(action);
  if (found == actions().end()) return;
  // The action may release the last other reference to this delegate.
  auto keep = shared_from_this();
  found->second(*this, sender);
}

std::optional<bool> AppDelegate::validateMenuItem(const appkit::MenuItem& item) const {
  const auto& action = item.action();
  if (action.empty()) return true;
  if (action == "signOutFromMenu:") return core.account().has_value() && !busy;
  if (isPageCommand(action)) return main && main->window() && main->window()->isVisible();
  return true;
}

}  // namespace vesk
