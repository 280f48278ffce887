/*
 * Finds the parts of a kit row by their position in the evaluated tree: child 0 holds the lines of
 * text, with the title first and the detail second, and child 2 is the trailing part. A change to
 * the row's layout therefore has to be matched here. Parts that are absent come back as an empty
 * value, so tests can assert that they are missing.
 */
#include "view_probe.hpp"

namespace vesk::test {
namespace {

// Counts only nodes with the child role. In a list of one other node, then A, then B, index 1
// gives B; past the end it gives null.
const ui::HostNode* childAt(const ui::HostNode& node, std::size_t index) {
  std::size_t seen = 0;
  for (const ui::HostNode& child : node.children) {
    if (child.role != ui::HostNode::Role::child) continue;
    if (seen++ == index) return &child;
  }
  return nullptr;
}

const ui::HostNode* textIn(const ui::HostNode& node) {
  const ui::HostNode* found = nullptr;
  node.walk([&](const ui::HostNode& n) {
    // The walk goes on after a match, so the test on found keeps the first text and not the last.
    if (!found && n.as<ui::node::Text>()) found = &n;
  });
  return found;
}

}  // namespace

std::string RowProbe::title() const {
  const ui::HostNode* lines = childAt(node.node(), 0);
  const ui::HostNode* title = lines ? childAt(*lines, 0) : nullptr;
  // A first line that exists must be a Text node, since its text is read without a check.
  return title ? title->as<ui::node::Text>()->string : std::string();
}

std::optional<std::string> RowProbe::detail() const {
  const ui::HostNode* lines = childAt(node.node(), 0);
  const ui::HostNode* detailLine = lines ? childAt(*lines, 1) : nullptr;
  if (!detailLine) return std::nullopt;
  const ui::HostNode* text = textIn(*detailLine);
  if (!text) return std::nullopt;
  return text->as<ui::node::Text>()->string;
}

std::optional<ui::Color> RowProbe::dot() const {
  std::optional<ui::Color> found;
  const ui::HostNode* lines = childAt(node.node(), 0);
  if (!lines) return found;
  lines->walk([&](const ui::HostNode& n) {
    if (!found && n.component() == "StatusDot") found = fillOf(n);
  });
  return found;
}

ui::NodeRef RowProbe::trailing() const {
  const ui::HostNode* part = childAt(node.node(), 2);
  if (!part) return ui::NodeRef();
  // Searches again by id to turn the raw node into a NodeRef, which callers can press or query.
  return node.find([&](const ui::HostNode& n) { return n.id == part->id; });
}

ui::NodeRef RowProbe::button(const std::string& label) const { return node.findButton(label); }

ui::NodeRef RowProbe::toggle() const {
  return node.find([](const ui::HostNode& n) { return n.as<ui::node::Toggle>() != nullptr; });
}

bool RowProbe::hasSpinner() const {
  return static_cast<bool>(node.find([](const ui::HostNode& n) { return n.as<ui::node::Progress>() != nullptr; }));
}

RowProbe row(const ui::Host& host, const std::string& title) {
  for (const ui::NodeRef& candidate : host.findAll([](const ui::HostNode& n) { return n.component() == "KitRow"; })) {
    RowProbe probe{candidate};
    if (probe.title() == title) return probe;
  }
  return RowProbe{};
}

const PillButtonStyle* pillStyle(const ui::NodeRef& button) {
  return dynamic_cast<const PillButtonStyle*>(button.node().environment.buttonStyle.get());
}

std::optional<ui::Color> fillOf(const ui::HostNode& node) {
  auto* shape = node.as<ui::node::Shape>();
  if (!shape || !shape->fill) return std::nullopt;
  return shape->fill->color;
}

std::vector<std::string> groupTitles(const ui::Host& host) {
  std::vector<std::string> titles;
  for (const ui::NodeRef& group : host.findAll([](const ui::HostNode& n) { return n.component() == "KitGroup"; })) {
    const ui::HostNode* first = childAt(group.node(), 0);
    // A group that doesn't start with a text adds nothing, so an untitled group leaves no empty
    // entry.
    if (first && first->as<ui::node::Text>()) titles.push_back(first->as<ui::node::Text>()->string);
  }
  return titles;
}

}  // namespace vesk::test
