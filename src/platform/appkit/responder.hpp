#pragma once

#include <optional>
#include <string>

namespace vesk::appkit {

class MenuItem;

// An object that menu items and controls send actions to, by selector name
// ("showMain:", "quit"). The application delegate is one.
class Responder {
 public:
  virtual ~Responder();
  virtual bool respondsTo(const std::string& action) const = 0;
  // `sender` is the menu item that sent the action, or none.
  virtual void perform(const std::string& action, MenuItem* sender) = 0;
  // Whether an item that sends its action here is enabled; none when this
  // responder leaves items as they are.
  virtual std::optional<bool> validateMenuItem(const MenuItem& item) const;
};

}  // namespace vesk::appkit
