#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/view.hpp"

namespace vesk {

// A fixed text for a row or a group's caption, looked up as every fixed text of
// the views is; the values filled into it (names, hosts, messages) are shown as
// they are. Rows and groups show what they are given verbatim.
std::string fixedText(const char* key, std::vector<std::string> values = {});

// A small filled circle; never announced (the text beside it says it).
struct StatusDot {
  ui::Color color;
  double size = 8;

  ui::View body() const;
  operator ui::View() const { return body(); }
};

// A row of a group: a title, an optional detail line (with an optional dot
// before it) and a control at the trailing end. A dot without a detail is not
// shown. Title and detail are shown as given: fixed wording comes looked up.
struct KitRow {
  std::string title;
  std::optional<std::string> detail;
  std::optional<ui::Color> dot;
  ui::View trailing;

  KitRow(std::string title, std::optional<std::string> detail, std::optional<ui::Color> dot = std::nullopt,
         ui::View trailing = ui::empty())
      : title(std::move(title)), detail(std::move(detail)), dot(std::move(dot)), trailing(std::move(trailing)) {}

  ui::View body() const;
  operator ui::View() const { return body(); }
};

// A card of rows and dividers with an optional caption above it, shown in
// upper case.
struct KitGroup {
  std::optional<std::string> title;
  std::vector<ui::View> content;

  ui::View body() const;
  operator ui::View() const { return body(); }
};

// The 1-point line between two rows, inset 16 points on the leading side.
struct KitDivider {
  ui::View body() const;
  operator ui::View() const { return body(); }
};

}  // namespace vesk
