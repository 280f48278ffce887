/*
 * Carries out what a person picks from the menus: pairing this Mac, disconnecting, uninstalling,
 * signing out, updating and moving the app. Slow work goes to TaskRunner with a copy of `core`,
 * and the reply reaches the delegate through a weak pointer, so nothing happens if the delegate
 * has gone. `busy` holds the text of the operation in progress, and an operation releases it by
 * naming its own text. The menu follows the outcome through draw() and refresh().
 */
#include "shell/app_delegate.hpp"

#include "core/installer.hpp"
#include "core/mover.hpp"
#include "foundation/log.hpp"
#include "foundation/state.hpp"
#include "platform/appkit/alert.hpp"
#include "platform/appkit/workspace.hpp"
#include "base/errors.hpp"
#include "base/task_runner.hpp"

namespace vesk {

namespace {
using appkit::Alert;
using appkit::Application;

// The wait between pairing or restarting the worker and asking for the phase again. Asked at once,
// the answer could come before the worker is up.
constexpr double settleDelay = 3.0;

void openFile(const std::filesystem::path& file) {
  if (auto url = Url::parse("file://" + percentEncode(file.string(), "/-._~"))) appkit::Workspace::shared().open(*url);
}
}  // namespace

// Blocks until the person answers. firstButton is whichever button was added first, so the action
// must be added before Cancel for true to mean yes. The app is activated beforehand because
// without a Dock icon its alert could open behind other windows.
bool AppDelegate::confirm(const std::string& title, const std::string& text, const std::string& button) {
  Application::shared().activate(true);
  auto alert = Alert::make();
  alert->setMessageText(title);
  alert->setInformativeText(text);
  alert->addButton(button);
  alert->addButton("Cancel");
  return alert->runModal() == appkit::ModalResponse::firstButton;
}

void AppDelegate::show(const std::string& title, const std::exception_ptr& error) { note(title, say(error)); }

void AppDelegate::note(const std::string& title, const std::string& text) {
  Application::shared().activate(true);
  auto alert = Alert::make();
  alert->setMessageText(title);
  alert->setInformativeText(text);
  alert->runModal();
}

void AppDelegate::runSessions() {
  if (busy || settingUp) return;
  auto account = core.account();
  if (!account) return showMain();
  busy = "Connecting this Mac…";
  draw();
  // The text this pairing last put in `busy`, so that it only ever replaces its own.
  auto held = std::make_shared<std::string>(*busy);
  Core here = core;
  // Called from the job, so it hops to the main queue before touching the delegate. `held` moves
  // along with `busy`: once a line "A" replaces "Connecting this Mac…", both say "A", and the
  // reply can still release it. If another operation has changed `busy`, the line is dropped.
  auto progress = [weak = weak(), held](const std::string& line) {
    mainQueue().post([weak, line, held] {
      auto self = weak.lock();
      if (!self || self->busy != *held) return;
      self->busy = line;
      *held = line;
      self->draw();
    });
  };
  TaskRunner::shared().postTaskAndReply(
      weak(), [here, account = *account, progress](std::stop_token) { return here.pairWithDevice(account, progress); },
          [weak = weak(), held](Outcome<Paired> paired) {
            auto self = weak.lock();
            if (!self) return;
            std::exception_ptr error = paired.error();
            self->releaseBusy(*held);
            if (!error) {
              self->phase = Connecting{"Connected as " + paired.value().name + ": starting…"};
              self->draw();
              mainQueue().postAfter(MainQueue::Duration(settleDelay), [self] { self->refresh(); });
              return;
            }
            // Refusals are told apart: 401 means the sign-in no longer holds, so the app signs
            // out; 403 means the account lacks the right, so the person gets advice; other errors
            // are shown as they came.
            auto status = serverStatus(error);
            if (status == 401) return self->signedOut("This Mac's sign-in was removed. Sign in again.");
            self->draw();
            if (status == 403)
              return self->note("This Mac can't be a server yet",
                                "Your account can't have servers of its own: ask the admin to turn on Their own "
                                "servers for you.");
            self->show("Couldn't make this Mac a server", error);
          });
}

void AppDelegate::restartWorker() {
  Installer::startWorker(core.paths);
  mainQueue().postAfter(MainQueue::Duration(settleDelay), [weak = weak()] {
    if (auto self = weak.lock()) self->refresh();
  });
}

void AppDelegate::showLog() { openFile(core.paths.log()); }

void AppDelegate::disconnect() {
  auto paired = State::load(core.paths);
  std::string name = paired && paired->name ? *paired->name : "this Mac";
  bool confirmed = confirm("Disconnect " + name + "?",
                           "It's removed from your Servers and its worker stops. The sessions running in tmux keep "
                           "running here; nothing on this Mac is deleted. You stay signed in to Vesk.",
                           "Disconnect");
  if (!confirmed) return draw();
  Core here = core;
  run("Disconnecting…", [here] { here.disconnect(false); });
}

// If otherInstall() finds a server joined with a command, the question says that server stays; the
// job is the same either way. The busy text must begin with "Uninstall", because run() recognises
// the operation by it.
void AppDelegate::uninstall() {
  auto other = Installer::otherInstall(core.paths);
  std::string text =
      other ? "You're signed out here and Vesk goes to the Trash. This Mac's server (" + *other +
                  "), joined with a command, stays as it is: its worker, its code and Quorral."
            : std::string("You're signed out here, this Mac is removed from your Servers, and the worker, its code "
                          "and Quorral are taken off it; Vesk goes to the Trash. Your files, tmux sessions and "
                          "Claude Code stay.");
  if (!confirm("Uninstall Vesk?", text, "Uninstall")) return;
  Core here = core;
  run("Uninstalling…", [here] { here.uninstall(false); });
}

// Runs a blocking operation off the main queue with `title` as the busy text. When it fails, the
// person may repeat it on this Mac alone. `busy` stays set through that question and the second
// job, which keeps the worker items in the menu disabled.
void AppDelegate::run(const std::string& title, std::function<void()> operation) {
  busy = title;
  draw();
  TaskRunner::shared().postTaskAndReply(weak(), [operation](std::stop_token) { operation(); },
                                        [weak = weak(), title](Outcome<Done> done) {
    auto self = weak.lock();
    if (!self) return;
    std::exception_ptr error = done.error();
    // A prefix test: "Uninstalling…" has the word at position 0 and gives true, "Disconnecting…"
    // gives false.
    bool uninstalling = title.rfind("Uninstall", 0) == 0;
    if (!error) {
      if (uninstalling) self->trashAndQuit();
      self->releaseBusy(title);
      return self->refresh();
    }
    // Another operation took over meanwhile: no question, but the menu is redrawn.
    if (self->busy != title) return self->refresh();
    bool forced = self->confirm("The server can't be reached",
                                say(error) +
                                    "\n\nDo it on this Mac anyway? The server keeps the machine, offline, until you "
                                    "remove it in the app.",
                                "Do it here");
    if (!forced) {
      self->releaseBusy(title);
      return self->refresh();
    }
    Core here = self->core;
    auto forcedHere = self->environment.forced;
    TaskRunner::shared().postTaskAndReply(
        weak,
        [here, uninstalling, forcedHere](std::stop_token) {
          if (forcedHere) return forcedHere(here, uninstalling);
          uninstalling ? here.uninstall(true) : here.disconnect(true);
        },
            [weak, uninstalling, title](Outcome<Done> forced) {
              auto self = weak.lock();
              if (!self) return;
              // The app goes to the Trash only if the local uninstall went through; otherwise it
              // stays and refresh() asks for the phase again.
              if (forced.ok() && uninstalling) self->trashAndQuit();
              self->releaseBusy(title);
              self->refresh();
            });
  });
}

// With `busy` at "Disconnecting…", a late releaseBusy("Connecting this Mac…") changes nothing, so
// one operation's reply can't clear another's text.
void AppDelegate::releaseBusy(const std::string& text) {
  if (busy == text) busy.reset();
}

void AppDelegate::trashAndQuit() {
  // Only an application bundle goes to the Trash, never a plain folder.
  if (environment.bundle.extension() == ".app") {
    try {
      Mover::moveToTrash(environment.bundle);
    } catch (...) {
      // The rest is gone: say where the app still is before it ends, so the
      // person does not take it for uninstalled.
      auto error = std::current_exception();
      Log::write("uninstall: couldn't move " + environment.bundle.string() + " to the Trash: " + say(error));
      note("Vesk couldn't go to the Trash",
           say(error) + "\n\nEverything else is removed. Move " + environment.bundle.string() +
               " to the Trash yourself.");
    }
  }
  Application::shared().terminate();
}

void AppDelegate::signOutFromMenu() {
  if (!core.account()) return;
  bool confirmed = confirm("Sign out of Vesk?",
                           "This app forgets your sign-in here. This Mac stays one of your servers (Settings › This "
                           "Mac turns that off).",
                           "Sign Out");
  if (confirmed) signedOut(std::nullopt);
}

// About opens first so that the check has a window to report in; the callback's draw() copies the
// updater's news into the state that window was built on.
void AppDelegate::checkForUpdates() {
  about();
  updater()->check(true, [weak = weak()] {
    if (auto self = weak.lock()) self->draw();
  });
}

// Looks at the phase afresh, since it may have changed after the menu was drawn. A phase that is
// neither Ready nor Manual starts a new check.
void AppDelegate::applyUpdate() {
  auto update = updatePhase();
  if (std::holds_alternative<UpdatePhase::Ready>(update)) return install(true, false);
  if (std::holds_alternative<UpdatePhase::Manual>(update)) return openDownload();
  checkForUpdates();
}

void AppDelegate::openDownload() {
  if (auto url = Url::parse(updater()->server() + "/download/mac")) appkit::Workspace::shared().open(*url);
}

// True means the person chose to move, even if the move then failed: moveToApplications() catches
// the error and shows it itself.
bool AppDelegate::offerMove() {
  auto& application = Application::shared();
  application.setActivationPolicy(appkit::ActivationPolicy::regular);
  application.activate(true);
  auto alert = Alert::make();
  alert->setMessageText("Move Vesk to Applications?");
  alert->setInformativeText("From your Applications folder it keeps itself up to date and runs sessions on this Mac.");
  alert->addButton("Move to Applications");
  alert->addButton("Not Now");
  if (alert->runModal() != appkit::ModalResponse::firstButton) return false;
  moveToApplications();
  return true;
}

void AppDelegate::moveToApplications() {
  try {
    if (environment.moveAndRelaunch) environment.moveAndRelaunch();
  } catch (...) {
    Application::shared().activate(true);
    auto alert = Alert::make();
    alert->setMessageText("Couldn't move Vesk");
    alert->setInformativeText(say(std::current_exception()));
    alert->runModal();
  }
}

void AppDelegate::setOpenAtLogin(bool on) {
  try {
    Installer::setOpenAtLogin(on, core.paths, core.executable);
  } catch (...) {
    show("Couldn't change it", std::current_exception());
  }
  // Needed after a failure too: syncState() looks for the login item's file again, so
  // `openAtLogin` shows what is really in place.
  draw();
}

void AppDelegate::acknowledgements() {
  if (!environment.acknowledgements) return;
  if (auto file = environment.acknowledgements()) openFile(*file);
}

void AppDelegate::getClaude() {
  if (auto url = Url::parse(claudeCodePage)) appkit::Workspace::shared().open(*url);
}

void AppDelegate::quit() { Application::shared().terminate(); }

// Names are matched with their trailing colon, so "zoomIn" alone does nothing. Without a web
// window the command is dropped.
void AppDelegate::webCommand(const std::string& action, appkit::MenuItem* sender) {
  if (!main) return;
  if (action == "reloadPage:") main->reloadPage(sender);
  else if (action == "zoomIn:") main->zoomIn(sender);
  else if (action == "zoomOut:") main->zoomOut(sender);
  else if (action == "actualSize:") main->actualSize(sender);
  else if (action == "goBack:") main->goBack(sender);
  else if (action == "goForward:") main->goForward(sender);
}

}  // namespace vesk
