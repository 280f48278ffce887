/*
 * Draws one menu-bar item from a polled connection phase and the text of the operation in
 * progress. start() attaches the menu, draws it, then calls refresh(), which a repeating timer
 * also calls. refresh() asks for the phase in a background task, and its reply stores the answer
 * and calls draw(). draw() first copies the current facts into the shared AppState through
 * syncState(), then rebuilds the menu from nothing. Operations elsewhere claim the menu by setting
 * a busy text, and release() and pass() act only for the operation whose text is still there.
 */
#include "shell/status_menu.hpp"

#include <system_error>

#include "base/task_runner.hpp"
#include "core/installer.hpp"
#include "foundation/constants.hpp"
#include "interface/about_view.hpp"
#include "interface/brand_mark.hpp"
#include "interface/kit_window.hpp"
#include "interface/menu_header_view.hpp"
#include "shell/app_delegate.hpp"
#include "shell/main_menu.hpp"

namespace vesk {

namespace {
constexpr double headerHeight = 54;
constexpr double refreshEvery = 30.0;

// The phases in which the worker items are offered. Removed and NotPaired are not among them and
// get the item for running sessions or signing in instead.
bool isWorkerPhase(const Phase& phase) {
  return phase.is<Connecting>() || phase.is<Connected>() || phase.is<Offline>();
}
}  // namespace

StatusMenu::StatusMenu(AppDelegate& owner, const Core& core, const ShellEnvironment& environment,
                       std::shared_ptr<AppState> state, std::shared_ptr<MainQueue> queue)
    : owner_(owner),
      core_(core),
      environment_(environment),
      state_(std::move(state)),
      queue_(std::move(queue)),
      menu_(std::make_shared<appkit::Menu>()) {}

// The timer belongs to the queue, which can outlive this object, so it is cancelled here.
StatusMenu::~StatusMenu() {
  requireMainQueue();
  if (timer_) queue_->cancel(*timer_);
}

void StatusMenu::start() {
  requireMainQueue();
  item_ = appkit::StatusBar::system().statusItem(appkit::squareStatusItemLength);
  menu_->setDelegate(owner_.weak());
  // With automatic enabling on, AppKit decides by itself which items are enabled, and the flags
  // passed to add() would be lost.
  menu_->setAutoenablesItems(false);
  item_->setMenu(menu_);

  draw();
  refresh();

  timer_ = queue_->every(MainQueue::Duration(refreshEvery), [weak = owner_.weak()] {
    if (auto self = weak.lock()) self->refresh();
  });
}

void StatusMenu::refresh() {
  requireMainQueue();
  // The task gets its own copies of the core and the test hook, so it does not reach into this
  // object from another thread.
  Core here = core_;
  auto ask = environment_.testing_only.phase;
  TaskRunner::shared().postTaskAndReply(
      owner_.weak(), [here, ask](std::stop_token) { return ask ? ask(here) : here.phase(); },
      [weak = owner_.weak()](Outcome<Phase> answer) {
        auto self = weak.lock();
        if (!self) return;
        auto& menu = self->statusMenu();
        // An operation that started meanwhile wins over the answer; a phase
        // that could not be learned keeps the last one.
        if (answer.ok() && !menu.busy_) menu.phase_ = std::move(answer.value());
        // Drawing happens even when the answer was dropped, since the account, update state and
        // server may have changed too.
        menu.draw();
      });
}

std::shared_ptr<appkit::MenuItem> StatusMenu::add(const std::string& title, const std::string& action, bool enabled,
                                                  const std::string& key) {
  requireMainQueue();
  auto made = appkit::MenuItem::make(title, action, key);
  // Actions go to the delegate, held weakly, so a menu item does not keep it alive.
  made->setTarget(std::weak_ptr<appkit::Responder>(owner_.shared_from_this()));
  made->setEnabled(enabled);
  menu_->addItem(made);
  return made;
}

void StatusMenu::draw() {
  requireMainQueue();
  // This comes first because the About window and the menu header show the shared state, and would
  // otherwise show the previous values.
  syncState();
  // The About window follows what it shows: a longer message makes it taller.
  if (const auto& about = owner_.windows().aboutWindow()) AboutView::fitWindow(*about);
  if (item_ && item_->button()) {
    const auto& button = item_->button();
    button->setImage(BrandMark::menuBarImage());
    button->setToolTip(std::string("Vesk ") + VERSION + ": " + (busy_ ? *busy_ : phase_.line()));
    // The icon dims only when disconnected and idle: Offline with no busy text dims it, Offline
    // during a restart does not.
    button->setAppearsDisabled(!phase_.isConnected() && !busy_);
  }

  menu_->removeAllItems();
  menu_->addItem(menuItem(MenuHeaderView{state_}, headerHeight));
  menu_->addItem(appkit::MenuItem::separator());
  add("Open Vesk", "showMain:", true);
  if (isWorkerPhase(phase_)) {
    add("Restart the worker", "restartWorker", !busy_);
    add("Show the log", "showLog", true);
    add("Disconnect this Mac…", "disconnect", !busy_);
  }
  if (phase_.is<Removed>() || phase_.is<NotPaired>()) {
    auto account = core_.account();
    // An account without a token counts as signed out here, so it gets the sign-in item.
    if (account && account->token())
      add("Run sessions on this Mac", "runSessions", !busy_ && owner_.sessionsHere().can);
    else
      add("Sign in to run sessions on this Mac…", "showMain:", !busy_);
  }
  if (!Installer::claudeInstalled(core_.paths)) add("Get Claude Code…", "getClaude", true);
  menu_->addItem(appkit::MenuItem::separator());
  auto update = owner_.updatePhase();
  if (auto line = update.menuLine()) {
    // Ready and Manual can be acted on from the menu; any other phase that has a line opens About.
    bool takes =
        std::holds_alternative<UpdatePhase::Ready>(update) || std::holds_alternative<UpdatePhase::Manual>(update);
    add(*line, takes ? "applyUpdate:" : "about:", true);
  }
  add("Settings…", "openSettings:", true, ",");
  add("Quit Vesk", "quit", true, "q");

  Menus::update(owner_);
}

void StatusMenu::syncState() {
  requireMainQueue();
  state_->phase = phase_;
  state_->busy = busy_;
  state_->update = owner_.updatePhase();
  const auto& latest = owner_.updater()->latest();
  state_->latest = latest ? latest->version : std::nullopt;
  state_->manualWhy = owner_.updater()->cantUpdateHere();
  auto account = core_.account();
  state_->account = account;
  // The overload with an error code does not throw; a path that can't be checked reads as not
  // opening at login.
  std::error_code error;
  state_->openAtLogin = std::filesystem::exists(core_.paths.appPlist(), error);
  state_->server = core_.server();
  auto here = owner_.sessionsHere();
  bool server = state_->isServer();
  state_->canRun = here.can || server;
  if (server)
    state_->runNote = std::nullopt;
  else if (account)
    state_->runNote = here.note;
  else
    state_->runNote = std::string("Sign in first.");
  const auto& welcome = owner_.signInFlow().welcome();
  // The welcome page is updated only while idle, so a sign-in in progress keeps the note it
  // started with.
  if (welcome && welcome->model->phase.get().is<SignInPhase::Idle>()) {
    welcome->model->sessionsNote = here.note;
    welcome->model->canRun = here.can;
  }
}

void StatusMenu::release(const std::string& text) {
  requireMainQueue();
  // An empty optional equals no string, so nothing happens when the menu is free. If "A" was
  // replaced by "B", release("A") leaves "B" in place.
  if (busy_ == text) busy_.reset();
}

bool StatusMenu::pass(const std::string& from, const std::string& to) {
  requireMainQueue();
  if (busy_ != from) return false;
  busy_ = to;
  return true;
}

}  // namespace vesk
