#pragma once

#include <mutex>
#include <utility>

namespace vesk {

// Gives a process-wide setting another value for the scope of a test and puts
// back the value it had before, so scopes nest. With a guard, both steps hold
// it: readers that take the same lock see the old value or the new one, never
// half of either. Neither copied nor moved, so the value is put back exactly
// once, at the end of the scope that set it.
template <class T>
class [[nodiscard]] ScopedOverride {
 public:
  ScopedOverride(T& slot, T value) : slot_(slot), previous_(std::exchange(slot, std::move(value))) {}
  ScopedOverride(T& slot, T value, std::mutex& guard)
      : slot_(slot), guard_(&guard), previous_(exchangeUnder(guard, slot, std::move(value))) {}

  ~ScopedOverride() {
    if (!guard_) {
      slot_ = std::move(previous_);
      return;
    }
    std::lock_guard lock(*guard_);
    slot_ = std::move(previous_);
  }

  ScopedOverride(const ScopedOverride&) = delete;
  ScopedOverride& operator=(const ScopedOverride&) = delete;

 private:
  static T exchangeUnder(std::mutex& guard, T& slot, T value) {
    std::lock_guard lock(guard);
    return std::exchange(slot, std::move(value));
  }

  T& slot_;
  std::mutex* guard_ = nullptr;
  T previous_;
};

}  // namespace vesk
