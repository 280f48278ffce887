#include "interface/app_state.hpp"

#include "foundation/keychain.hpp"
#include "interface/kit.hpp"
#include "interface/kit_rows.hpp"
#include "platform/ui/characters.hpp"

namespace vesk {
namespace {

// Capitalised because the reason opens the sentence in updateLine(): "it is read-only" becomes "It
// is read-only, so it can't update itself: download it."
std::string manualReason(const std::optional<std::string>& why) {
  if (!why) return ui::LocalizedString("This copy isn't where it can update").resolved();
  return ui::capitalizedFirst(*why);
}

}  // namespace

ui::Color AppState::dot() const {
  // Tests that a text is present, so even an empty one counts as busy.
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

// Offline still counts as a server but Removed doesn't, though dot() gives both the same colour.
bool AppState::isServer() const {
  const Phase& current = phase.get();
  return current.is<Connecting>() || current.is<Connected>() || current.is<Offline>();
}

AppState::UpdateLine AppState::updateLine() const {
  const UpdatePhase& current = update.get();
  const std::string version = VERSION;
  if (auto* p = std::get_if<UpdatePhase::Downloading>(&current)) {
    return {fixedText("Downloading Vesk %@\u2026", {p->version}), fixedText("It goes in when no window is open."),
            std::nullopt};
  }
  if (auto* p = std::get_if<UpdatePhase::Ready>(&current)) {
    return {fixedText("Vesk %@ is ready", {p->version}), fixedText("Restart to use it; your sessions keep running."),
            Kit::ok()};
  }
  if (auto* p = std::get_if<UpdatePhase::Manual>(&current)) {
    return {fixedText("Vesk %@ is out", {p->version}),
            fixedText("%@, so it can't update itself: download it.", {manualReason(manualWhy.get())}), Kit::busy()};
  }
  if (auto* p = std::get_if<UpdatePhase::Failed>(&current)) {
    return {fixedText("Couldn't update"), p->message, Kit::alert()};
  }
  if (current.is<UpdatePhase::Checking>()) {
    return {fixedText("Checking for updates\u2026"), fixedText("Asking %@.", {keychainAccount(server.get())}),
            std::nullopt};
  }
  if (current.is<UpdatePhase::Current>()) {
    const auto& newest = latest.get();
    bool newerOut = newest && compareVersions(*newest, version) > 0;
    return {fixedText("Up to date"),
            newerOut ? fixedText("Vesk %@.", {version}) : fixedText("Vesk %@ is the newest.", {version}), std::nullopt};
  }
  return {fixedText("Vesk %@", {version}), fixedText("It looks for updates every 4 hours."), std::nullopt};
}

void AppState::run(const std::function<void()>& action) {
  // Calling an empty std::function throws std::bad_function_call, hence the test.
  if (action) action();
}

void AppState::run(const std::function<void(bool)>& action, bool value) {
  if (action) action(value);
}

}  // namespace vesk
