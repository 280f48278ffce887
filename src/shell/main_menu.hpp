#pragma once

#include <memory>

#include "platform/appkit/menu.hpp"

namespace vesk {

class AppDelegate;

// The application's menu bar, built once in code.
namespace Menus {

inline constexpr int updateTag = 41;
inline constexpr int signOutTag = 42;

// The menu bar for `delegate`; also sets the application's services, windows
// and help menus.
std::shared_ptr<appkit::Menu> build(AppDelegate& delegate);
// Turns the application menu's update item into a restart item while an
// update is ready, and back otherwise.
void update(AppDelegate& delegate);

}  // namespace Menus
}  // namespace vesk
