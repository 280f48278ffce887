/*
 * Builds the menu bar and later rewrites one item of it in place. build() assembles the top-level
 * menus from left to right through a local helper, hands the services, window and help menus to
 * the shared application, and returns the bar without installing it. update() works on the bar the
 * application holds as its main menu and takes the title and action of the update item from the
 * delegate's update phase. The two agree only on a position and a tag: the application menu is
 * item 0, and the item in it carries updateTag.
 */
#include "shell/main_menu.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/appkit/application.hpp"
#include "shell/app_delegate.hpp"

namespace vesk::Menus {

namespace {

using appkit::MenuItem;
using Items = std::vector<std::shared_ptr<MenuItem>>;
namespace Key = appkit::KeyModifier;

constexpr std::uint64_t command = Key::command;
constexpr std::uint64_t optionCommand = Key::option | Key::command;
constexpr std::uint64_t shiftCommand = Key::shift | Key::command;

// A titled item: a null target leaves the action to the first responder.
std::shared_ptr<MenuItem> entry(const std::string& title, const std::string& action, const std::string& key,
                                std::uint64_t modifiers, AppDelegate* target, int tag = 0) {
  auto made = MenuItem::make(title, action, key);
  made->setKeyEquivalentModifierMask(modifiers);
  // The delegate must already be owned by a shared_ptr when the menu is built: before that, as in
  // its constructor, weak_from_this() is empty and the item would have no target.
  if (target) made->setTarget(target->weak_from_this());
  made->setTag(tag);
  return made;
}

std::shared_ptr<MenuItem> separator() { return MenuItem::separator(); }

}  // namespace

std::shared_ptr<appkit::Menu> build(AppDelegate& delegate) {
  auto& application = appkit::Application::shared();
  auto bar = std::make_shared<appkit::Menu>();

  // Built apart from sub() because this item sits inside the first menu, not on the bar, and the
  // application needs its submenu.
  auto services = MenuItem::make("Services");
  services->setKeyEquivalentModifierMask(0);
  auto servicesMenu = std::make_shared<appkit::Menu>("Services");
  services->setSubmenu(servicesMenu);
  application.setServicesMenu(servicesMenu);

  // Appends one top-level menu to the bar, so the order of the calls is the order on screen. The
  // submenu is returned for callers that must register it, as Window and Help do.
  auto sub = [&bar](const std::string& title, const Items& items) {
    auto top = MenuItem::make(title);
    top->setKeyEquivalentModifierMask(0);
    auto submenu = std::make_shared<appkit::Menu>(title);
    for (const auto& each : items) submenu->addItem(each);
    top->setSubmenu(submenu);
    bar->addItem(top);
    return submenu;
  };

  AppDelegate* self = &delegate;
  // Has to be the first call to sub(), since update() searches only the bar's item 0. The tag
  // finds the update item whatever its title reads at the time.
  sub("Vesk", {
                  entry("About Vesk", "about:", "", command, self),
                  entry("Check for Updates…", "checkForUpdates:", "", command, self, updateTag),
                  separator(),
                  entry("Settings…", "openSettings:", ",", command, self),
                  separator(),
                  entry("Sign Out…", "signOutFromMenu:", "", command, self, signOutTag),
                  separator(),
                  services,
                  separator(),
                  entry("Hide Vesk", "hide:", "h", command, nullptr),
                  entry("Hide Others", "hideOtherApplications:", "h", optionCommand, nullptr),
                  entry("Show All", "unhideAllApplications:", "", command, nullptr),
                  separator(),
                  entry("Quit Vesk", "terminate:", "q", command, nullptr),
              });
  sub("File", {entry("Close Window", "performClose:", "w", command, nullptr)});
  // Items here share keys and differ by modifiers: z with Command undoes and with Shift added
  // redoes.
  sub("Edit",
      {
          entry("Undo", "undo:", "z", command, nullptr),
          entry("Redo", "redo:", "z", shiftCommand, nullptr),
          separator(),
          entry("Cut", "cut:", "x", command, nullptr),
          entry("Copy", "copy:", "c", command, nullptr),
          entry("Paste", "paste:", "v", command, nullptr),
          entry("Paste and Match Style", "pasteAsPlainText:", "v", Key::option | Key::shift | Key::command, nullptr),
          entry("Delete", "delete:", "", command, nullptr),
          entry("Select All", "selectAll:", "a", command, nullptr),
      });
  sub("View", {
                  entry("Reload Page", "reloadPage:", "r", command, self),
                  separator(),
                  entry("Actual Size", "actualSize:", "0", command, self),
                  entry("Zoom In", "zoomIn:", "+", command, self),
                  entry("Zoom Out", "zoomOut:", "-", command, self),
                  separator(),
                  entry("Back", "goBack:", "[", command, self),
                  entry("Forward", "goForward:", "]", command, self),
                  separator(),
                  entry("Enter Full Screen", "toggleFullScreen:", "f", Key::control | Key::command, nullptr),
              });
  // The "Vesk" item adds Shift to its 0 because Command-0 is already Actual Size in the View menu.
  auto windows = sub("Window", {
                                   entry("Minimize", "performMiniaturize:", "m", command, nullptr),
                                   entry("Zoom", "performZoom:", "", command, nullptr),
                                   separator(),
                                   entry("Vesk", "showMain:", "0", shiftCommand, self),
                                   separator(),
                                   entry("Bring All to Front", "arrangeInFront:", "", command, nullptr),
                               });
  auto help = sub("Help", {entry("Vesk Help", "openHelp:", "?", command, self)});
  application.setWindowsMenu(windows);
  application.setHelpMenu(help);
  return bar;
}

void update(AppDelegate& delegate) {
  const auto& bar = appkit::Application::shared().mainMenu();
  // This and the next two checks end the call quietly, so an update before the bar is installed
  // does nothing.
  if (!bar) return;
  auto first = bar->itemAt(0);
  if (!first || !first->submenu()) return;
  auto item = first->submenu()->itemWithTag(updateTag);
  if (!item) return;
  auto phase = delegate.updatePhase();
  // Title and action change together, so a click does what the item says: with version 2.5 ready
  // it reads "Restart to Update to 2.5…" and sends applyUpdate:. `ready` points into the local
  // `phase`, which must outlive it.
  if (auto ready = std::get_if<UpdatePhase::Ready>(&phase)) {
    item->setTitle("Restart to Update to " + ready->version + "…");
    item->setAction("applyUpdate:");
    return;
  }
  // Phases other than Ready end here, which also turns an earlier restart item back.
  item->setTitle("Check for Updates…");
  item->setAction("checkForUpdates:");
}

}  // namespace vesk::Menus
