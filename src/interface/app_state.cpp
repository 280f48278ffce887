#include "interface/app_state.hpp"

#include "foundation/keychain.hpp"
#include "interface/kit.hpp"
#include "platform/ui/characters.hpp"

namespace vesk {
namespace {

std::string manualReason(const std::optional<std::string>& why) {
  if (!why) return "This copy isn't where it can update";
  return ui::capitalizedFirst(*why);
}

}  // namespace

ui::Color AppState::dot() const {
  if (busy.get()) return Kit::busy();
  const Phase& current = phase.get();
  if (current.is<Offline>() || current.is<Removed>()) return Kit::busy();
  if (current.is<Connected>()) return Kit::ok();
  return Kit::mutedForeground();
}

std::string AppState::line() const {
  if (busy.get()) return *busy.get();
  return phase.get().line();
}

bool AppState::isServer() const {
  const Phase& current = phase.get();
  return current.is<Connecting>() || current.is<Connected>() || current.is<Offline>();
}

AppState::UpdateLine AppState::updateLine() const {
  const UpdatePhase& current = update.get();
  const std::string version = VERSION;
  if (auto* p = std::get_if<UpdatePhase::Downloading>(&current)) {
    return {"Downloading Vesk " + p->version + "\u2026", "It goes in when no window is open.", std::nullopt};
  }
  if (auto* p = std::get_if<UpdatePhase::Ready>(&current)) {
    return {"Vesk " + p->version + " is ready", "Restart to use it; your sessions keep running.", Kit::ok()};
  }
  if (auto* p = std::get_if<UpdatePhase::Manual>(&current)) {
    return {"Vesk " + p->version + " is out", manualReason(manualWhy.get()) + ", so it can't update itself: download it.",
            Kit::busy()};
  }
  if (auto* p = std::get_if<UpdatePhase::Failed>(&current)) {
    return {"Couldn't update", p->message, Kit::alert()};
  }
  if (current.is<UpdatePhase::Checking>()) {
    return {"Checking for updates\u2026", "Asking " + keychainAccount(server.get()) + ".", std::nullopt};
  }
  if (current.is<UpdatePhase::Current>()) {
    const auto& newest = latest.get();
    bool newerOut = newest && compareVersions(*newest, version) > 0;
    return {"Up to date", newerOut ? "Vesk " + version + "." : "Vesk " + version + " is the newest.", std::nullopt};
  }
  return {"Vesk " + version, "It looks for updates every 4 hours.", std::nullopt};
}

void AppState::run(const std::function<void()>& action) {
  if (action) action();
}

void AppState::run(const std::function<void(bool)>& action, bool value) {
  if (action) action(value);
}

}  // namespace vesk
