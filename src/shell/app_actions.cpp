/*
 * Carries out the commands of the menus and settings: it asks or informs through modal alerts,
 * does short work on the main queue and hands long work to the task runner. A long operation first
 * holds a text in the status menu, which marks it busy, and its reply on the way back releases
 * that same text. The text therefore serves as the operation's identity as well as its label.
 * Tasks work on a copy of the core and reach the delegate through a weak reference, so a reply
 * that finds it gone does nothing.
 */
#include "shell/app_actions.hpp"

#include "base/errors.hpp"
#include "base/task_runner.hpp"
#include "core/installer.hpp"
#include "core/mover.hpp"
#include "foundation/log.hpp"
#include "foundation/state.hpp"
#include "platform/appkit/alert.hpp"
#include "platform/appkit/workspace.hpp"
#include "shell/app_delegate.hpp"
#include "shell/bring_up.hpp"

namespace vesk {

namespace {
using appkit::Alert;
using appkit::Application;

constexpr double settleDelay = 3.0;

// A raw path may hold characters such as a space or #, which would break or cut the URL, so it is
// percent-encoded first. If the result still doesn't parse, nothing opens.
void openFile(const std::filesystem::path& file) {
  if (auto url = Url::parse("file://" + percentEncode(file.string(), "/-._~"))) appkit::Workspace::shared().open(*url);
}
}  // namespace

// The delegate, core and environment are kept as references and must outlive this object; the
// delegate passes its own members. The queue is shared, so late replies can still post to it.
AppActions::AppActions(AppDelegate& owner, const Core& core, const ShellEnvironment& environment,
                       std::shared_ptr<MainQueue> queue)
    : owner_(owner), core_(core), environment_(environment), queue_(std::move(queue)) {}

bool AppActions::confirm(const std::string& title, const std::string& text, const std::string& button) {
  requireMainQueue();
  Application::shared().activate(true);
  auto alert = Alert::make();
  alert->setMessageText(title);
  alert->setInformativeText(text);
  alert->addButton(button);
  alert->addButton("Cancel");
  // The action button is added first, so it alone answers true; Cancel answers false.
  return alert->runModal() == appkit::ModalResponse::firstButton;
}

void AppActions::show(const std::string& title, const std::exception_ptr& error) {
  requireMainQueue();
  note(title, say(error));
}

void AppActions::note(const std::string& title, const std::string& text) {
  requireMainQueue();
  Application::shared().activate(true);
  auto alert = Alert::make();
  alert->setMessageText(title);
  alert->setInformativeText(text);
  alert->runModal();
}

// Pairs this Mac with the signed-in account. It does nothing while the menu is busy or a set-up is
// running, so two pairings can't overlap, and without an account it shows the main window instead.
void AppActions::runSessions() {
  requireMainQueue();
  auto& menu = owner_.statusMenu();
  if (menu.busy() || owner_.signInFlow().settingUp()) return;
  auto account = core_.account();
  if (!account) return owner_.showMain();
  menu.hold("Connecting this Mac…");
  owner_.draw();
  // The text this pairing last put in the menu, so that it only ever replaces its own.
  auto held = std::make_shared<std::string>(*menu.busy());
  Core here = core_;
  // Runs within the task, so each line is posted to the main queue before it touches the menu. For
  // a first line "A", pass is given the text held so far and "A"; if it agrees, "A" becomes the
  // held text that the next line must replace. If it refuses, the line is dropped and the held
  // text stays.
  auto progress = [weak = owner_.weak(), queue = queue_, held](const std::string& line) {
    queue->post([weak, line, held] {
      auto self = weak.lock();
      if (!self || !self->statusMenu().pass(*held, line)) return;
      *held = line;
      self->draw();
    });
  };
  TaskRunner::shared().postTaskAndReply(
      owner_.weak(),
      [here, account = *account, progress](std::stop_token) { return here.pairWithDevice(account, progress); },
      [weak = owner_.weak(), queue = queue_, held](Outcome<Paired> paired) {
        auto self = weak.lock();
        if (!self) return;
        std::exception_ptr error = paired.error();
        // Released before the outcome is looked at, so that success and every kind of failure
        // leave the menu free.
        self->statusMenu().release(*held);
        if (!error) {
          self->statusMenu().setPhase(Connecting{"Connected as " + paired.value().name + ": starting…"});
          self->draw();
          // The worker has only just been started; the refresh waits for it to settle before it
          // asks for the state.
          queue->postAfter(MainQueue::Duration(settleDelay), [self] { self->refresh(); });
          return;
        }
        // Two answers get their own treatment: 401 signs the person out, and 403 explains the
        // missing permission. Anything else shows the error's own text.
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

void AppActions::restartWorker() {
  requireMainQueue();
  Installer::startWorker(core_.paths);
  queue_->postAfter(MainQueue::Duration(settleDelay), [weak = owner_.weak()] {
    if (auto self = weak.lock()) self->refresh();
  });
}

void AppActions::showLog() {
  requireMainQueue();
  openFile(core_.paths.log());
}

void AppActions::disconnect() {
  requireMainQueue();
  // The name is only for the question; without a saved state or a name in it, the question says
  // "this Mac".
  auto paired = State::load(core_.paths);
  std::string name = paired && paired->name ? *paired->name : "this Mac";
  bool confirmed = confirm("Disconnect " + name + "?",
                           "It's removed from your Servers and its worker stops. The sessions running in tmux keep "
                           "running here; nothing on this Mac is deleted. You stay signed in to Vesk.",
                           "Disconnect");
  if (!confirmed) return owner_.draw();
  Core here = core_;
  // false is the first, unforced try. If it fails, run offers to repeat it with true.
  run("Disconnecting…", [here] { here.disconnect(false); });
}

void AppActions::uninstall() {
  requireMainQueue();
  // Another install found here changes what the question promises: that server stays, and only the
  // app and its sign-in go.
  auto other = Installer::otherInstall(core_.paths);
  std::string text =
      other ? "You're signed out here and Vesk goes to the Trash. This Mac's server (" + *other +
                  "), joined with a command, stays as it is: its worker, its code and Quorral."
            : std::string(
                  "You're signed out here, this Mac is removed from your Servers, and the worker, its code "
                  "and Quorral are taken off it; Vesk goes to the Trash. Your files, tmux sessions and "
                  "Claude Code stay.");
  if (!confirm("Uninstall Vesk?", text, "Uninstall")) return;
  Core here = core_;
  // The title must begin with "Uninstall", because run recognises an uninstall by it.
  run("Uninstalling…", [here] { here.uninstall(false); });
}

// Runs an operation under title, which is the menu's text, the key that releases it and the sign
// of which forced variant to use. On failure it asks whether to repeat the operation on this Mac
// alone.
void AppActions::run(const std::string& title, std::function<void()> operation) {
  requireMainQueue();
  owner_.statusMenu().hold(title);
  owner_.draw();
  TaskRunner::shared().postTaskAndReply(
      owner_.weak(), [operation](std::stop_token) { operation(); },
      [weak = owner_.weak(), title](Outcome<Done> done) {
        auto self = weak.lock();
        if (!self) return;
        std::exception_ptr error = done.error();
        // True when the title starts with the word: "Uninstalling…" gives true, "Disconnecting…"
        // false. Any title of the second kind is forced as a disconnect, so a new kind of
        // operation can't use this method without a change here.
        bool uninstalling = title.rfind("Uninstall", 0) == 0;
        if (!error) {
          if (uninstalling) self->trashAndQuit();
          self->statusMenu().release(title);
          return self->refresh();
        }
        // Another operation took over meanwhile: no question, but the menu is redrawn.
        if (self->statusMenu().busy() != title) return self->refresh();
        // The title stays held during the question and the second try, so runSessions, which tests
        // busy(), won't start in between.
        bool forced =
            self->confirm("The server can't be reached",
                          say(error) +
                              "\n\nDo it on this Mac anyway? The server keeps the machine, offline, until you "
                              "remove it in the app.",
                          "Do it here");
        if (!forced) {
          self->statusMenu().release(title);
          return self->refresh();
        }
        Core here = self->core;
        // Copied here because the task must not reach through the delegate; when the test hook is
        // set, it runs instead of the core.
        auto forcedHere = self->environment.testing_only.forced;
        TaskRunner::shared().postTaskAndReply(
            weak,
            [here, uninstalling, forcedHere](std::stop_token) {
              if (forcedHere) return forcedHere(here, uninstalling);
              uninstalling ? here.uninstall(true) : here.disconnect(true);
            },
            [weak, uninstalling, title](Outcome<Done> forced) {
              auto self = weak.lock();
              if (!self) return;
              if (forced.ok() && uninstalling) self->trashAndQuit();
              self->statusMenu().release(title);
              self->refresh();
            });
      });
}

void AppActions::trashAndQuit() {
  requireMainQueue();
  // Only an application bundle goes to the Trash, never a plain folder.
  if (environment_.bundle.extension() == ".app") {
    try {
      Mover::moveToTrash(environment_.bundle);
    } catch (...) {
      // The rest is gone: say where the app still is before it ends, so the
      // person does not take it for uninstalled.
      auto error = std::current_exception();
      Log::write("uninstall: couldn't move " + environment_.bundle.string() + " to the Trash: " + say(error));
      note("Vesk couldn't go to the Trash", say(error) + "\n\nEverything else is removed. Move " +
                                                environment_.bundle.string() + " to the Trash yourself.");
    }
  }
  // Reached whether the move succeeded, failed or didn't apply: the app ends in each case.
  Application::shared().terminate();
}

void AppActions::signOutFromMenu() {
  requireMainQueue();
  if (!core_.account()) return;
  bool confirmed = confirm("Sign out of Vesk?",
                           "This app forgets your sign-in here. This Mac stays one of your servers (Settings › This "
                           "Mac turns that off).",
                           "Sign Out");
  // No message goes along, unlike the sign-out after a 401, since the person asked for this one.
  if (confirmed) owner_.signedOut(std::nullopt);
}

void AppActions::checkForUpdates() {
  requireMainQueue();
  owner_.about();
  owner_.updater()->check(true, [weak = owner_.weak()] {
    if (auto self = weak.lock()) self->draw();
  });
}

// One command with three meanings: a ready update is installed with a relaunch, a manual one opens
// the download page, and any other phase starts a check.
void AppActions::applyUpdate() {
  requireMainQueue();
  auto update = owner_.updatePhase();
  if (std::holds_alternative<UpdatePhase::Ready>(update)) return owner_.install(true, false);
  if (std::holds_alternative<UpdatePhase::Manual>(update)) return openDownload();
  checkForUpdates();
}

void AppActions::openDownload() {
  requireMainQueue();
  if (auto url = Url::parse(owner_.updater()->server() + "/download/mac")) appkit::Workspace::shared().open(*url);
}

// Answers true when the person chose to move, whatever came of it, since moveToApplications shows
// its own errors. The launch stops on true and goes on to its windows on false.
bool AppActions::offerMove() {
  requireMainQueue();
  bringUp();
  auto alert = Alert::make();
  alert->setMessageText("Move Vesk to Applications?");
  alert->setInformativeText("From your Applications folder it keeps itself up to date and runs sessions on this Mac.");
  alert->addButton("Move to Applications");
  alert->addButton("Not Now");
  if (alert->runModal() != appkit::ModalResponse::firstButton) return false;
  moveToApplications();
  return true;
}

void AppActions::moveToApplications() {
  requireMainQueue();
  try {
    if (environment_.moveAndRelaunch) environment_.moveAndRelaunch();
  } catch (...) {
    Application::shared().activate(true);
    auto alert = Alert::make();
    alert->setMessageText("Couldn't move Vesk");
    alert->setInformativeText(say(std::current_exception()));
    alert->runModal();
  }
}

void AppActions::setOpenAtLogin(bool on) {
  requireMainQueue();
  try {
    Installer::setOpenAtLogin(on, core_.paths, core_.executable);
  } catch (...) {
    show("Couldn't change it", std::current_exception());
  }
  // Drawn after a failure too, so that the display follows the actual setting and not the click.
  owner_.draw();
}

void AppActions::acknowledgements() {
  requireMainQueue();
  if (!environment_.acknowledgements) return;
  if (auto file = environment_.acknowledgements()) openFile(*file);
}

void AppActions::getClaude() {
  requireMainQueue();
  if (auto url = Url::parse(AppDelegate::claudeCodePage)) appkit::Workspace::shared().open(*url);
}

void AppActions::quit() {
  requireMainQueue();
  Application::shared().terminate();
}

// Passes a page command to the main window, or does nothing without one. The names must match
// those in selectors() and isPageCommand; an unknown name is ignored.
void AppActions::webCommand(const std::string& action, appkit::MenuItem* sender) {
  requireMainQueue();
  const auto& main = owner_.windows().main();
  if (!main) return;
  if (action == "reloadPage:")
    main->reloadPage(sender);
  else if (action == "zoomIn:")
    main->zoomIn(sender);
  else if (action == "zoomOut:")
    main->zoomOut(sender);
  else if (action == "actualSize:")
    main->actualSize(sender);
  else if (action == "goBack:")
    main->goBack(sender);
  else if (action == "goForward:")
    main->goForward(sender);
}

}  // namespace vesk
