/*
 * Keeps the status menu and the state behind the other windows in step with the delegate.
 * refresh() asks for the phase in the background and then calls draw(), which copies the current
 * values into `state` and builds the menu again from nothing. Code that changes `phase` or `busy`
 * has to call draw() afterwards, or the menu goes on showing the old values.
 */
#include "shell/app_delegate.hpp"

#include <system_error>

#include "core/installer.hpp"
#include "foundation/constants.hpp"
#include "interface/about_view.hpp"
#include "interface/brand_mark.hpp"
#include "interface/kit_window.hpp"
#include "interface/menu_header_view.hpp"
#include "shell/main_menu.hpp"
#include "base/task_runner.hpp"

namespace vesk {

namespace {
constexpr double headerHeight = 54;

bool isWorkerPhase(const Phase& phase) {
  return phase.is<Connecting>() || phase.is<Connected>() || phase.is<Offline>();
}
}  // namespace

void AppDelegate::refresh() {
  Core here = core;
  auto ask = environment.phase;
  TaskRunner::shared().postTaskAndReply(
      weak(), [here, ask](std::stop_token) { return ask ? ask(here) : here.phase(); },
          [weak = weak()](Outcome<Phase> answer) {
            auto self = weak.lock();
            if (!self) return;
            // An operation that started meanwhile wins over the answer; a phase
            // that could not be learned keeps the last one.
            if (answer.ok() && !self->busy) self->phase = std::move(answer.value());
            self->draw();
          });
}

// The menu opens with the last known phase and is redrawn when the answer arrives.
void AppDelegate::menuWillOpen(appkit::Menu&) { refresh(); }

// Appends to the end, so the order of calls in draw() is the order in the menu.
std::shared_ptr<appkit::MenuItem> AppDelegate::add(const std::string& title, const std::string& action,
                                                   bool enabled, const std::string& key) {
  auto made = appkit::MenuItem::make(title, action, key);
  made->setTarget(std::weak_ptr<appkit::Responder>(shared_from_this()));
  made->setEnabled(enabled);
  menu->addItem(made);
  return made;
}

void AppDelegate::draw() {
  syncState();
  // The About window follows what it shows: a longer message makes it taller.
  if (aboutWindow) AboutView::fitWindow(*aboutWindow);
  if (item && item->button()) {
    const auto& button = item->button();
    button->setImage(BrandMark::menuBarImage());
    button->setToolTip(std::string("Vesk ") + VERSION + ": " + (busy ? *busy : phase.line()));
    // Dimmed only when idle and not connected: an operation in progress keeps the icon at full
    // strength even while offline.
    button->setAppearsDisabled(!phase.isConnected() && !busy);
  }

  menu->removeAllItems();
  menu->addItem(menuItem(MenuHeaderView{state}, headerHeight));
  menu->addItem(appkit::MenuItem::separator());
  add("Open Vesk", "showMain:", true);
  if (isWorkerPhase(phase)) {
    add("Restart the worker", "restartWorker", !busy);
    add("Show the log", "showLog", true);
    add("Disconnect this Mac…", "disconnect", !busy);
  }
  if (phase.is<Removed>() || phase.is<NotPaired>()) {
    auto account = core.account();
    // An account can be remembered without its token; it then has to sign in again, like no
    // account at all.
    if (account && account->token()) add("Run sessions on this Mac", "runSessions", !busy && sessionsHere().can);
    else add("Sign in to run sessions on this Mac…", "showMain:", !busy);
  }
  if (!Installer::claudeInstalled(core.paths)) add("Get Claude Code…", "getClaude", true);
  menu->addItem(appkit::MenuItem::separator());
  auto update = updatePhase();
  if (auto line = update.menuLine()) {
    // A line that needs action installs or opens the download; any other, such as a message, leads
    // to About.
    bool takes = std::holds_alternative<UpdatePhase::Ready>(update) || std::holds_alternative<UpdatePhase::Manual>(update);
    add(*line, takes ? "applyUpdate:" : "about:", true);
  }
  add("Settings…", "openSettings:", true, ",");
  add("Quit Vesk", "quit", true, "q");

  Menus::update(*this);
}

void AppDelegate::syncState() {
  state->phase = phase;
  state->busy = busy;
  state->update = updatePhase();
  const auto& latest = updater()->latest();
  state->latest = latest ? latest->version : std::nullopt;
  state->manualWhy = updater()->cantUpdateHere();
  auto account = core.account();
  state->account = account;
  std::error_code error;
  // The error_code overload doesn't throw; a failed lookup counts as not opening at login.
  state->openAtLogin = std::filesystem::exists(core.paths.appPlist(), error);
  state->server = core.server();
  auto here = sessionsHere();
  bool server = state->isServer();
  // sessionsHere() says no for a Mac that is already a server, so `server` is added to keep it
  // counted as able.
  state->canRun = here.can || server;
  if (server) state->runNote = std::nullopt;
  else if (account) state->runNote = here.note;
  else state->runNote = std::string("Sign in first.");
  // Updated only while idle, so a sign-in or set-up under way keeps the note it started with.
  if (welcome && welcome->model->phase.get().is<SignInPhase::Idle>()) {
    welcome->model->sessionsNote = here.note;
    welcome->model->canRun = here.can;
  }
}

}  // namespace vesk
