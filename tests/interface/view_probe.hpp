#pragma once

#include <optional>
#include <string>

#include "interface/pill_button_style.hpp"
#include "platform/ui/host.hpp"

namespace vesk::test {

// Reads a kit row of an evaluated tree: its title, detail, dot and trailing part.
struct RowProbe {
  ui::NodeRef node;

  explicit operator bool() const { return static_cast<bool>(node); }
  std::string title() const;
  std::optional<std::string> detail() const;
  std::optional<ui::Color> dot() const;
  // The trailing part: a button, a toggle or a spinner, or nothing.
  ui::NodeRef trailing() const;
  ui::NodeRef button(const std::string& label) const;
  ui::NodeRef toggle() const;
  bool hasSpinner() const;
};

// The kit row titled `title`; an empty probe when there is none.
RowProbe row(const ui::Host& host, const std::string& title);

// The pill style a button is drawn with, if it is a pill.
const PillButtonStyle* pillStyle(const ui::NodeRef& button);

// A shape node's fill colour.
std::optional<ui::Color> fillOf(const ui::HostNode& node);

// The texts of the groups' captions, in order.
std::vector<std::string> groupTitles(const ui::Host& host);

}  // namespace vesk::test
