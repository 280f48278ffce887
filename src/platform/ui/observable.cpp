#include "platform/ui/observable.hpp"

namespace vesk::ui {

ObservableObject::~ObservableObject() = default;

ObservableObject::Token ObservableObject::subscribe(std::function<void()> willChange) {
  Token token = next_++;
  subscribers_.emplace(token, std::move(willChange));
  return token;
}

void ObservableObject::unsubscribe(Token token) { subscribers_.erase(token); }

void ObservableObject::objectWillChange() {
  // Copied: a subscriber may subscribe or leave while being told.
  auto subscribers = subscribers_;
  for (const auto& entry : subscribers) entry.second();
}

}  // namespace vesk::ui
