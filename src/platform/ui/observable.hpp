#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace vesk::ui {

// An object whose changes views follow. A change is announced before the new
// value is stored (the object-will-change signal); whoever redraws therefore
// waits for a later turn of the main queue, when the value is in place.
class ObservableObject {
 public:
  using Token = std::uint64_t;

  ObservableObject() = default;
  virtual ~ObservableObject();
  ObservableObject(const ObservableObject&) = delete;
  ObservableObject& operator=(const ObservableObject&) = delete;

  Token subscribe(std::function<void()> willChange);
  void unsubscribe(Token token);
  // Announces a change that is about to happen.
  void objectWillChange();

 private:
  std::map<Token, std::function<void()>> subscribers_;
  Token next_ = 1;
};

// A stored property of an observable object. Every write announces the change
// first, even when the new value equals the old one, then stores it; the
// property's own subscribers get the incoming value at the same moment.
template <class T>
class Published {
 public:
  using Token = std::uint64_t;

  Published(ObservableObject& owner, T initial) : owner_(owner), value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  const T& get() const { return value_; }
  operator const T&() const { return value_; }
  const T* operator->() const { return &value_; }

  void set(T value) {
    owner_.objectWillChange();
    auto subscribers = subscribers_;
    for (const auto& entry : subscribers) entry.second(value);
    value_ = std::move(value);
  }
  Published& operator=(T value) {
    set(std::move(value));
    return *this;
  }

  // The publisher of this property's values: called with each incoming value.
  Token subscribe(std::function<void(const T&)> receive) {
    Token token = next_++;
    subscribers_.emplace(token, std::move(receive));
    return token;
  }
  void unsubscribe(Token token) { subscribers_.erase(token); }

 private:
  ObservableObject& owner_;
  T value_;
  std::map<Token, std::function<void(const T&)>> subscribers_;
  Token next_ = 1;
};

// A two-way connection between a control and a value it does not own.
template <class T>
struct Binding {
  std::function<T()> get;
  std::function<void(T)> set;

  static Binding constant(T value) {
    return Binding{[value] { return value; }, [](T) {}};
  }
};

}  // namespace vesk::ui
