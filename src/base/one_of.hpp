#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace vesk {

// A value that is exactly one of `Cases`, each a small struct; a new value is
// `Initial` (one of the cases). The state enumerations with values of their own
// derive from it and add their accessors:
//
//   struct Light : OneOf<Off, Off, On> {
//     using OneOf::OneOf;
//     std::string label() const;
//   };
//
// It stays a std::variant, so std::visit, std::get_if and std::holds_alternative
// work on it as before; the members below spare callers the free-function forms.
template <class Initial, class... Cases>
struct OneOf : std::variant<Cases...> {
  static_assert((std::is_same_v<Initial, Cases> || ...), "the initial value must be one of the cases");

  using Base = std::variant<Cases...>;

  OneOf() : Base(Initial{}) {}
  // Each case converts to the value holding it, as with std::variant.
  using Base::Base;

  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(*this);
  }

  // The case's value; throws std::bad_variant_access when the value is another case.
  template <class Case>
  const Case& as() const {
    return std::get<Case>(variant());
  }

  const Base& variant() const { return *this; }

  template <class Visitor>
  decltype(auto) visit(Visitor&& visitor) const {
    return std::visit(std::forward<Visitor>(visitor), variant());
  }

  // The same case with equal values.
  friend bool operator==(const OneOf& a, const OneOf& b) { return a.variant() == b.variant(); }
};

}  // namespace vesk
