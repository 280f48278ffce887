/*
 * Turns a tree of view nodes into boxes with rectangles, in two passes that both walk a node's
 * modifiers from the outermost inwards. Measuring hands a proposed size down and brings the chosen
 * size back up; placing then hands down a rectangle together with the same proposal, so that text
 * and stacks come out as they were measured. Layer k of a node is its element with the first k
 * modifiers applied, and layer 0 is the bare element. Style flows from parent to child, and
 * measured sizes are cached for the life of one Engine.
 */
#include "platform/render/layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>

#include "platform/render/symbols.hpp"
#include "platform/ui/characters.hpp"
#include "platform/ui/text_measure.hpp"

namespace vesk::render {
namespace {

using ui::HostNode;
using ui::Rect;
using ui::Size;
using ui::View;
namespace node = ui::node;
namespace mod = ui::mod;

constexpr double inf = ui::infinity;
// Slack for rounding, so that text exactly as wide as its line still fits.
constexpr double epsilon = 1e-9;

// --- Proposals along an axis -------------------------------------------------

std::optional<double> mainOf(const Proposal& p, bool horizontal) { return horizontal ? p.width : p.height; }
std::optional<double> crossOf(const Proposal& p, bool horizontal) { return horizontal ? p.height : p.width; }
double mainOf(const Size& s, bool horizontal) { return horizontal ? s.width : s.height; }
double crossOf(const Size& s, bool horizontal) { return horizontal ? s.height : s.width; }

Proposal along(bool horizontal, std::optional<double> main, std::optional<double> cross) {
  return horizontal ? Proposal{main, cross} : Proposal{cross, main};
}

Size sizeAlong(bool horizontal, double main, double cross) {
  return horizontal ? Size{main, cross} : Size{cross, main};
}

// NaN arises from infinity minus infinity when lengths are unbounded; it becomes 0 here, as does a
// negative length.
double nonNegative(double v) { return std::isnan(v) ? 0 : std::max(0.0, v); }

// Where a child of `child` length sits in `container` length, by one component
// of an alignment.
double horizontalOffset(ui::Alignment a, double container, double child) {
  switch (a) {
    case ui::Alignment::leading:
    case ui::Alignment::topLeading:
    case ui::Alignment::bottomLeading: return 0;
    case ui::Alignment::trailing:
    case ui::Alignment::topTrailing:
    case ui::Alignment::bottomTrailing: return container - child;
    // Alignments that name no horizontal side centre the child. A child longer than its container
    // gets a negative offset: 140 in 100 starts at -20 and sticks out 20 on both sides.
    default: return (container - child) / 2;
  }
}

double verticalOffset(ui::Alignment a, double container, double child) {
  switch (a) {
    case ui::Alignment::top:
    case ui::Alignment::topLeading:
    case ui::Alignment::topTrailing: return 0;
    case ui::Alignment::bottom:
    case ui::Alignment::bottomLeading:
    case ui::Alignment::bottomTrailing: return container - child;
    default: return (container - child) / 2;
  }
}

Rect aligned(const Rect& container, Size child, ui::Alignment a) {
  return Rect{{container.minX() + horizontalOffset(a, container.width(), child.width),
               container.minY() + verticalOffset(a, container.height(), child.height)},
              child};
}

// --- Inherited settings -------------------------------------------------------

void apply(Inherited& style, const View::Modifier& modifier) {
  // Modifiers of other kinds leave the style as it is.
  if (auto* font = std::get_if<mod::Font>(&modifier)) {
    style.font = font->font;
  } else if (auto* spacing = std::get_if<mod::LineSpacing>(&modifier)) {
    style.lineSpacing = spacing->value;
  } else if (auto* tracking = std::get_if<mod::Tracking>(&modifier)) {
    style.tracking = tracking->value;
  } else if (auto* colour = std::get_if<mod::ForegroundColor>(&modifier)) {
    style.foreground = colour->color;
  } else if (auto* limit = std::get_if<mod::LineLimit>(&modifier)) {
    style.lineLimit = limit->lines;
  } else if (auto* truncation = std::get_if<mod::Truncation>(&modifier)) {
    style.truncation = truncation->mode;
  } else if (auto* alignment = std::get_if<mod::MultilineAlignment>(&modifier)) {
    style.multilineAlignment = alignment->alignment;
  } else if (auto* field = std::get_if<mod::TextFieldStyling>(&modifier)) {
    style.textFieldStyle = field->style;
  }
}

// What the view sees inside its modifiers from `layer` on: the outer ones apply
// first, so the one nearest the element wins.
Inherited styleAt(const HostNode& n, std::size_t layer, Inherited style) {
  const auto& modifiers = n.view.modifiers();
  // With Font A at index 0 and Font B at index 1, layer 0 applies B and then A, so A holds; layer
  // 1 applies B alone.
  for (std::size_t j = modifiers.size(); j-- > layer;) apply(style, modifiers[j]);
  return style;
}

// --- Text ---------------------------------------------------------------------

std::string trimmedEnd(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  // Text made only of spaces becomes empty. Other white space is kept.
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::vector<std::string> splitParagraphs(const std::string& text) {
  std::vector<std::string> paragraphs;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    // Empty parts are kept: "a\n" gives "a" and "", and an empty text gives one empty paragraph,
    // so blank lines still take up height.
    paragraphs.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return paragraphs;
    start = end + 1;
  }
}

// Words with the spaces that follow them.
std::vector<std::string> splitWords(const std::string& paragraph) {
  std::vector<std::string> words;
  std::string current;
  for (std::size_t i = 0; i < paragraph.size(); ++i) {
    current += paragraph[i];
    // A word ends at the last space of a run: "ab  cd" gives "ab  " and "cd". Spaces at the start
    // of a paragraph form a word of their own, so no character is lost.
    bool wordEnds = paragraph[i] == ' ' && (i + 1 == paragraph.size() || paragraph[i + 1] != ' ');
    if (wordEnds) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// Breaks paragraphs greedily into lines no wider than maxWidth. One object can serve several
// paragraphs, as wrap clears its state first. It keeps a reference to the style, which must
// outlive it.
class Wrapper {
 public:
  Wrapper(const Inherited& style, double maxWidth) : style_(style), maxWidth_(maxWidth) {}

  double width(std::string_view text) const { return ui::textMeasurer().width(text, style_.font, style_.tracking); }
  // Trailing spaces do not count, since emit removes them; a space past the edge therefore never
  // pushes its word to the next line.
  bool fits(std::string_view text) const { return width(trimmedEnd(text)) <= maxWidth_ + epsilon; }

  std::vector<std::string> wrap(const std::string& paragraph) {
    lines_.clear();
    line_.clear();
    for (const std::string& word : splitWords(paragraph)) {
      if (fits(line_ + word)) {
        line_ += word;
        continue;
      }
      if (!line_.empty()) emit();
      if (fits(word)) {
        line_ = word;
      } else {
        // The tail of the broken word stays in line_, so the next word can follow it on the same
        // line.
        breakWord(word);
      }
    }
    // An empty paragraph still yields one empty line; callers count on getting at least one.
    if (!line_.empty() || lines_.empty()) emit();
    return lines_;
  }

 private:
  // A word wider than the line goes on as many lines as it needs, broken
  // between characters; at least one character stands on each line.
  void breakWord(const std::string& word) {
    for (std::string_view character : ui::characters(word)) {
      std::string longer = line_ + std::string(character);
      if (!line_.empty() && !fits(longer)) {
        emit();
        longer = std::string(character);
      }
      line_ = std::move(longer);
    }
  }

  void emit() {
    lines_.push_back(trimmedEnd(line_));
    line_.clear();
  }

  const Inherited& style_;
  double maxWidth_;
  std::vector<std::string> lines_;
  std::string line_;
};

std::size_t lineCapacity(const Inherited& style, double lineHeight, const Proposal& proposal) {
  std::size_t capacity = SIZE_MAX;
  // A missing limit, or one of zero or less, means any number of lines.
  if (style.lineLimit && *style.lineLimit > 0) capacity = static_cast<std::size_t>(*style.lineLimit);
  if (proposal.height && std::isfinite(*proposal.height)) {
    double pitch = lineHeight + style.lineSpacing;
    // n lines take n heights and n - 1 spacings, hence the spacing added to the height. Height 56
    // with lines of 16 and spacing 4 gives 60 / 20 = 3 lines. The epsilon keeps a quotient just
    // under 3 from losing a line.
    double fitting = pitch > 0 ? std::floor((*proposal.height + style.lineSpacing) / pitch + epsilon) : 1;
    // At least one line is granted even at height 0; layoutText subtracts 1 from the capacity and
    // depends on this.
    capacity = std::min(capacity, static_cast<std::size_t>(std::max(1.0, fitting)));
  }
  return capacity;
}

// --- The engine ---------------------------------------------------------------

bool isEmptyView(const HostNode& n) {
  if (n.view.isEmpty()) return true;
  // An observed view without modifiers is as empty as its body, so a stack gives it neither room
  // nor spacing. With a modifier, such as padding or a frame, it counts as a child.
  if (n.view.modifiers().empty() && n.as<node::Observed>()) {
    return n.children.empty() || isEmptyView(n.children.front());
  }
  return false;
}

// A spacer with modifiers is not treated as one by stacks: it is measured and placed like other
// children.
bool isSpacer(const HostNode& n) { return n.as<node::Spacer>() && n.view.modifiers().empty(); }

// The node must hold a spacer, as the pointer is used unchecked; callers test isSpacer first.
double spacerMinimum(const HostNode& n) { return n.as<node::Spacer>()->minLength.value_or(defaultSpacing); }

const HostNode* bodyOf(const HostNode& n) {
  for (const HostNode& child : n.children) {
    if (child.role == HostNode::Role::body) return &child;
  }
  return nullptr;
}

const HostNode* contentOf(const HostNode& n) {
  for (const HostNode& child : n.children) {
    if (child.role == HostNode::Role::child) return &child;
  }
  return nullptr;
}

std::vector<const HostNode*> stackChildren(const HostNode& n) {
  std::vector<const HostNode*> kids;
  for (const HostNode& child : n.children) {
    if (child.role == HostNode::Role::child && !isEmptyView(child)) kids.push_back(&child);
  }
  return kids;
}

// The decorations of a node in modifier order, each with its modifier's index.
std::vector<std::pair<std::size_t, const HostNode*>> decorationsOf(const HostNode& n) {
  std::vector<const HostNode*> nodes;
  for (const HostNode& child : n.children) {
    if (child.role == HostNode::Role::background || child.role == HostNode::Role::overlay) nodes.push_back(&child);
  }
  std::vector<std::pair<std::size_t, const HostNode*>> result;
  const auto& modifiers = n.view.modifiers();
  std::size_t next = 0;
  for (std::size_t k = 0; k < modifiers.size() && next < nodes.size(); ++k) {
    bool decoration =
        std::holds_alternative<mod::Background>(modifiers[k]) || std::holds_alternative<mod::Overlay>(modifiers[k]);
    // Nodes and modifiers are paired by order alone, so decoration children must stand in the
    // order of their modifiers. For padding, background, font, overlay the pairs have indices 1
    // and 3.
    if (decoration) result.emplace_back(k, nodes[next++]);
  }
  return result;
}

double spinnerSide(ui::ControlSize size) {
  switch (size) {
    case ui::ControlSize::mini: return 10;
    case ui::ControlSize::small: return 16;
    default: return 32;
  }
}

// One axis of a frame modifier. A fixed length overrides both bounds, and where the bounds
// conflict the maximum wins, as it is applied last.
struct AxisFrame {
  std::optional<double> fixed;
  std::optional<double> min;
  std::optional<double> max;

  std::optional<double> childProposal(std::optional<double> proposed) const {
    if (fixed) return fixed;
    // No proposal stays no proposal, even with bounds, so the child can still choose its ideal
    // length.
    if (!proposed) return proposed;
    double v = *proposed;
    if (min && v < *min) v = *min;
    if (max && v > *max) v = *max;
    return v;
  }

  // A flexible frame's length: the child's, pulled towards the proposal as far
  // as the bounds allow.
  double length(std::optional<double> proposed, double child) const {
    if (fixed) return *fixed;
    if (!min && !max) return child;
    double result = child;
    if (!proposed) {
      if (min) result = std::max(*min, result);
      if (max) result = std::min(*max, result);
      return result;
    }
    // Offered 300 with a child of 40, a minimum of 100 alone gives 100, while an infinite maximum
    // alone gives 300, so the frame fills the offer. A minimum alone also holds a child of 500 to
    // the 300 offered.
    double p = *childProposal(proposed);
    if (min) result = std::max(*min, std::min(result, p));
    if (max) result = std::min(*max, std::max(result, p));
    return result;
  }
};

AxisFrame widthOf(const mod::Frame& f) { return {f.width, f.minWidth, f.maxWidth}; }
AxisFrame heightOf(const mod::Frame& f) { return {f.height, f.minHeight, f.maxHeight}; }

Proposal shrink(const Proposal& p, const ui::EdgeInsets& e) {
  auto less = [](std::optional<double> v, double by) -> std::optional<double> {
    // An axis without a proposal stays open. Otherwise 100 less insets of 8 and 8 offers 84, and
    // insets larger than the offer leave 0.
    if (!v) return v;
    return nonNegative(*v - by);
  };
  return Proposal{less(p.width, e.leading + e.trailing), less(p.height, e.top + e.bottom)};
}

// The outcome of sharing out a stack's room. The three vectors run in parallel, one entry per
// non-empty child in view order, whatever order the children were measured in.
struct StackPlan {
  std::vector<const HostNode*> kids;
  std::vector<Proposal> proposals;
  std::vector<Size> sizes;
  double spacing = 0;
  Size size;
};

// Measures and places one tree. The cache refers to nodes by address, so the tree must not change
// or move while an Engine is in use. The container and safe rectangles matter only for placing.
class Engine {
 public:
  Engine() = default;
  Engine(const Rect& container, const Rect& safe) : container_(container), safe_(safe) {}

  Size measure(const HostNode& n, const Inherited& inherited, std::size_t layer, const Proposal& p) {
    // The flags keep an absent proposal apart from a proposal of 0. The inherited style is not
    // part of the key, so a node must be measured under the same style throughout an Engine's
    // life.
    Key key{&n, layer, p.width.has_value(), p.width.value_or(0), p.height.has_value(), p.height.value_or(0)};
    auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    Size size = measureLayer(n, inherited, layer, p);
    cache_.emplace(key, size);
    return size;
  }

  Size measureWhole(const HostNode& n, const Inherited& inherited, const Proposal& p) {
    return measure(n, inherited, n.view.modifiers().size(), p);
  }

  // The proposal must be the one that gave the rectangle its size: text lines and stack shares are
  // worked out again from it, not from the rectangle.
  Box placeWhole(const HostNode& n, const Inherited& inherited, const Rect& rect, const Proposal& p) {
    Box box;
    box.node = &n;
    // One rectangle per modifier plus one for the element itself at index 0.
    box.layers.resize(n.view.modifiers().size() + 1);
    box.style = styleAt(n, 0, inherited);
    place(n, inherited, n.view.modifiers().size(), rect, p, box);
    return box;
  }

 private:
  using Key = std::tuple<const HostNode*, std::size_t, bool, double, bool, double>;

  Size measureLayer(const HostNode& n, const Inherited& inherited, std::size_t layer, const Proposal& p) {
    if (layer == 0) return measureElement(n, styleAt(n, 0, inherited), p);
    const View::Modifier& m = n.view.modifiers()[layer - 1];
    if (auto* padding = std::get_if<mod::Padding>(&m)) {
      const ui::EdgeInsets& e = padding->insets;
      // The insets come off the offer and go back onto the result. Offered 100 with 8 on each
      // side, a child that takes 60 of its 84 makes the whole 76 wide.
      Size inner = measure(n, inherited, layer - 1, shrink(p, e));
      return Size{nonNegative(inner.width + e.leading + e.trailing), nonNegative(inner.height + e.top + e.bottom)};
    }
    if (auto* frame = std::get_if<mod::Frame>(&m)) {
      AxisFrame w = widthOf(*frame);
      AxisFrame h = heightOf(*frame);
      Size child = measure(n, inherited, layer - 1, Proposal{w.childProposal(p.width), h.childProposal(p.height)});
      return Size{w.length(p.width, child.width), h.length(p.height, child.height)};
    }
    if (auto* fixed = std::get_if<mod::FixedSize>(&m)) {
      // Withdrawing the proposal on an axis lets the content take its ideal length there; text,
      // for example, no longer wraps to the width offered.
      Proposal ideal{fixed->horizontal ? std::nullopt : p.width, fixed->vertical ? std::nullopt : p.height};
      return measure(n, inherited, layer - 1, ideal);
    }
    // The remaining modifiers do not alter the size: decorations and the safe-area modifier act
    // only when placing.
    return measure(n, inherited, layer - 1, p);
  }

  Size measureElement(const HostNode& n, const Inherited& style, const Proposal& p) {
    if (auto* stack = n.as<node::Stack>()) return planStack(n, *stack, style, p).size;
    if (auto* text = n.as<node::Text>()) return layoutText(text->string, style, p).size;
    // Shapes and canvases take all they are offered, and 10 on an axis without an offer.
    if (n.as<node::Shape>() || n.as<node::Canvas>()) return Size{p.width.value_or(10), p.height.value_or(10)};
    if (auto* spacer = n.as<node::Spacer>()) {
      double least = spacer->minLength.value_or(defaultSpacing);
      // Reached for spacers that a stack does not handle itself, such as one with modifiers or one
      // in an overlay stack; these fill both axes.
      return Size{p.width.value_or(least), p.height.value_or(least)};
    }
    if (n.as<node::Button>() || n.as<node::Toggle>() || n.as<node::Observed>()) {
      const HostNode* body = bodyOf(n);
      return body ? measureWhole(*body, style, p) : Size{};
    }
    if (auto* scroll = n.as<node::Scroll>()) {
      const HostNode* content = contentOf(n);
      bool vertical = scroll->axis == ui::Axis::vertical;
      // Content is measured without a limit along the scrolling axis, while the scroll view itself
      // takes what it is offered and falls back on the content's size.
      Size inner = content ? measureWhole(*content, style, contentProposal(vertical, p)) : Size{};
      return Size{p.width.value_or(inner.width), p.height.value_or(inner.height)};
    }
    if (auto* image = n.as<node::Image>()) {
      if (image->image) return image->image->size();
      return symbolSize(image->systemName, style.font);
    }
    if (auto* progress = n.as<node::Progress>()) {
      if (progress->value) return Size{p.width.value_or(160), 6};
      double side = spinnerSide(n.environment.controlSize);
      return Size{side, side};
    }
    if (n.as<node::TextField>()) {
      double line = ui::textMeasurer().lineHeight(style.font);
      bool bezel = style.textFieldStyle == ui::TextFieldStyle::automatic;
      return Size{p.width.value_or(100), bezel ? line + 2 * textFieldBezel : line};
    }
    return Size{};
  }

  static Proposal contentProposal(bool vertical, const Proposal& p) {
    return vertical ? Proposal{p.width, std::nullopt} : Proposal{std::nullopt, p.height};
  }

  // How much a child's length along the stack can change: what it takes when
  // offered nothing against what it takes when offered everything.
  double flexibility(const HostNode& child, const Inherited& style, bool horizontal, std::optional<double> cross) {
    double least = mainOf(measureWhole(child, style, along(horizontal, 0.0, cross)), horizontal);
    double most = mainOf(measureWhole(child, style, along(horizontal, inf, cross)), horizontal);
    double range = most - least;
    // Infinity at both ends gives NaN, which would break the ordering in the sort; it counts as
    // fully flexible instead.
    return std::isnan(range) ? inf : range;
  }

  StackPlan planStack(const HostNode& n, const node::Stack& stack, const Inherited& style, const Proposal& p) {
    StackPlan plan;
    plan.kids = stackChildren(n);
    std::size_t count = plan.kids.size();
    plan.proposals.resize(count);
    plan.sizes.resize(count);
    if (stack.kind == node::Stack::Kind::overlay) return planOverlay(plan, style, p);

    bool horizontal = stack.kind == node::Stack::Kind::horizontal;
    plan.spacing = stack.spacing.value_or(defaultSpacing);
    // Spacing stands only between children: three children 8 apart use 16, and one child uses
    // none.
    double spacingTotal = count > 1 ? plan.spacing * static_cast<double>(count - 1) : 0;
    std::optional<double> cross = crossOf(p, horizontal);
    std::optional<double> main = mainOf(p, horizontal);

    // With no length offered there is nothing to share: spacers shrink to their minimum and the
    // others take their ideal length.
    if (!main) {
      for (std::size_t i = 0; i < count; ++i) {
        plan.proposals[i] = along(horizontal, std::nullopt, cross);
        plan.sizes[i] = isSpacer(*plan.kids[i]) ? sizeAlong(horizontal, spacerMinimum(*plan.kids[i]), 0)
                                                : measureWhole(*plan.kids[i], style, plan.proposals[i]);
      }
    } else {
      distribute(plan, style, horizontal, *main - spacingTotal, cross);
    }

    // Summed from what the children took, so the stack can end up shorter or longer than its
    // proposal.
    double length = spacingTotal;
    double breadth = 0;
    for (const Size& s : plan.sizes) {
      length += mainOf(s, horizontal);
      breadth = std::max(breadth, crossOf(s, horizontal));
    }
    plan.size = sizeAlong(horizontal, length, breadth);
    return plan;
  }

  // The children other than spacers share what is left after the spacers'
  // minimum lengths, the least flexible first, each offered an equal part of
  // what remains; the spacers then share the rest.
  void distribute(StackPlan& plan, const Inherited& style, bool horizontal, double available,
                  std::optional<double> cross) {
    std::vector<std::size_t> others;
    std::vector<std::size_t> spacers;
    double remaining = available;
    for (std::size_t i = 0; i < plan.kids.size(); ++i) {
      if (isSpacer(*plan.kids[i])) {
        spacers.push_back(i);
        remaining -= spacerMinimum(*plan.kids[i]);
      } else {
        others.push_back(i);
      }
    }
    std::vector<double> flex(plan.kids.size(), 0);
    for (std::size_t i : others) flex[i] = flexibility(*plan.kids[i], style, horizontal, cross);
    // Rigid children go first so that what they leave unused reaches the flexible ones. With 300
    // for an image 50 wide and two shapes, the image is offered 100 and takes 50, then the shapes
    // get 125 each. Equal flexibility keeps view order.
    std::stable_sort(others.begin(), others.end(), [&](std::size_t a, std::size_t b) { return flex[a] < flex[b]; });

    std::size_t left = others.size();
    for (std::size_t i : others) {
      // Children that took more than their share can drive the remainder below zero; later ones
      // are then offered 0.
      double share = nonNegative(remaining / static_cast<double>(left));
      plan.proposals[i] = along(horizontal, share, cross);
      plan.sizes[i] = measureWhole(*plan.kids[i], style, plan.proposals[i]);
      // Offered everything, the rest stays everything.
      if (!std::isinf(remaining)) remaining -= mainOf(plan.sizes[i], horizontal);
      --left;
    }
    // The minimums were already subtracted above, so only the surplus is split. Two spacers with
    // minimum 8 and 60 left over become 38 each; with nothing left they keep their 8.
    double extra = spacers.empty() ? 0 : nonNegative(remaining / static_cast<double>(spacers.size()));
    for (std::size_t i : spacers) {
      double length = spacerMinimum(*plan.kids[i]) + extra;
      plan.proposals[i] = along(horizontal, length, cross);
      plan.sizes[i] = sizeAlong(horizontal, length, 0);
    }
  }

  StackPlan& planOverlay(StackPlan& plan, const Inherited& style, const Proposal& p) {
    for (std::size_t i = 0; i < plan.kids.size(); ++i) {
      // Children of an overlay stack do not compete for room: each gets the whole proposal, and
      // the largest width and height, possibly from different children, make the stack's size.
      plan.proposals[i] = p;
      plan.sizes[i] = measureWhole(*plan.kids[i], style, p);
      plan.size.width = std::max(plan.size.width, plan.sizes[i].width);
      plan.size.height = std::max(plan.size.height, plan.sizes[i].height);
    }
    return plan;
  }

  void place(const HostNode& n, const Inherited& inherited, std::size_t layer, const Rect& rect, const Proposal& p,
             Box& box) {
    box.layers[layer] = rect;
    if (layer == 0) return placeElement(n, box.style, rect, p, box);
    const View::Modifier& m = n.view.modifiers()[layer - 1];
    if (auto* padding = std::get_if<mod::Padding>(&m)) {
      const ui::EdgeInsets& e = padding->insets;
      Rect inner{{rect.minX() + e.leading, rect.minY() + e.top},
                 {nonNegative(rect.width() - e.leading - e.trailing), nonNegative(rect.height() - e.top - e.bottom)}};
      return place(n, inherited, layer - 1, inner, shrink(p, e), box);
    }
    if (auto* frame = std::get_if<mod::Frame>(&m)) {
      Proposal inner{widthOf(*frame).childProposal(p.width), heightOf(*frame).childProposal(p.height)};
      // Asks again with the proposal used when measuring, so the size matches. The child is
      // aligned inside the frame and may stick out of it.
      Size child = measure(n, inherited, layer - 1, inner);
      return place(n, inherited, layer - 1, aligned(rect, child, frame->alignment), inner, box);
    }
    if (auto* fixed = std::get_if<mod::FixedSize>(&m)) {
      Proposal ideal{fixed->horizontal ? std::nullopt : p.width, fixed->vertical ? std::nullopt : p.height};
      Size child = measure(n, inherited, layer - 1, ideal);
      return place(n, inherited, layer - 1, aligned(rect, child, ui::Alignment::center), ideal, box);
    }
    if (std::holds_alternative<mod::IgnoresSafeArea>(m)) {
      Rect reached = reachOut(rect);
      // Replaces the rectangle recorded on entry. The content is offered the enlarged size, but
      // the layers outside keep theirs, so reaching out does not move neighbouring views.
      box.layers[layer] = reached;
      return place(n, inherited, layer - 1, reached, Proposal::of(reached.size), box);
    }
    place(n, inherited, layer - 1, rect, p, box);
    // The modifier at index layer - 1 is the one just passed, which is how its decoration is
    // found.
    if (std::holds_alternative<mod::Background>(m) || std::holds_alternative<mod::Overlay>(m)) {
      placeDecoration(n, inherited, layer - 1, rect, box);
    }
  }

  // A background or overlay is offered the size of the view it decorates.
  void placeDecoration(const HostNode& n, const Inherited& inherited, std::size_t modifier, const Rect& rect,
                       Box& box) {
    for (const auto& [index, decoration] : decorationsOf(n)) {
      if (index != modifier) continue;
      const View::Modifier& m = n.view.modifiers()[index];
      bool overlay = std::holds_alternative<mod::Overlay>(m);
      ui::Alignment alignment = overlay ? std::get<mod::Overlay>(m).alignment : std::get<mod::Background>(m).alignment;
      // Starts after the decoration's own index: a font set outside a background reaches it, while
      // one set inside applies only to the decorated view.
      Inherited style = styleAt(n, index + 1, inherited);
      Proposal offered = Proposal::of(rect.size);
      Size size = measureWhole(*decoration, style, offered);
      Box::Decoration placed;
      placed.modifier = index;
      placed.overlay = overlay;
      placed.box.push_back(placeWhole(*decoration, style, aligned(rect, size, alignment), offered));
      box.decorations.push_back(std::move(placed));
    }
  }

  void placeElement(const HostNode& n, const Inherited& style, const Rect& rect, const Proposal& p, Box& box) {
    if (auto* stack = n.as<node::Stack>()) return placeStack(n, *stack, style, rect, p, box);
    if (auto* text = n.as<node::Text>()) {
      // Laid out from the proposal rather than the rectangle, so the lines break where they did
      // when measured.
      box.text = layoutText(text->string, style, p);
      return;
    }
    if (n.as<node::Button>() || n.as<node::Toggle>() || n.as<node::Observed>()) {
      if (const HostNode* body = bodyOf(n)) box.children.push_back(placeWhole(*body, style, rect, p));
      return;
    }
    if (auto* scroll = n.as<node::Scroll>()) {
      const HostNode* content = contentOf(n);
      if (!content) return;
      bool vertical = scroll->axis == ui::Axis::vertical;
      Proposal offered = contentProposal(vertical, p);
      Size size = measureWhole(*content, style, offered);
      // Content starts at the leading end of the scrolling axis and is centred across it. It keeps
      // its full length, which may exceed the visible rectangle.
      Rect at = vertical ? Rect{{rect.minX() + (rect.width() - size.width) / 2, rect.minY()}, size}
                         : Rect{{rect.minX(), rect.minY() + (rect.height() - size.height) / 2}, size};
      box.contentHeight = size.height;
      box.children.push_back(placeWhole(*content, style, at, offered));
    }
  }

  void placeStack(const HostNode& n, const node::Stack& stack, const Inherited& style, const Rect& rect,
                  const Proposal& p, Box& box) {
    // The plan is not kept from measuring; the same proposal yields the same sizes, with the
    // children's taken from the cache.
    StackPlan plan = planStack(n, stack, style, p);
    if (stack.kind == node::Stack::Kind::overlay) {
      for (std::size_t i = 0; i < plan.kids.size(); ++i) {
        Rect at = aligned(rect, plan.sizes[i], stack.alignment);
        box.children.push_back(placeWhole(*plan.kids[i], style, at, plan.proposals[i]));
      }
      return;
    }
    bool horizontal = stack.kind == node::Stack::Kind::horizontal;
    double position = horizontal ? rect.minX() : rect.minY();
    for (std::size_t i = 0; i < plan.kids.size(); ++i) {
      const Size& s = plan.sizes[i];
      Rect at;
      if (horizontal) {
        at = Rect{{position, rect.minY() + verticalOffset(stack.alignment, rect.height(), s.height)}, s};
      } else {
        at = Rect{{rect.minX() + horizontalOffset(stack.alignment, rect.width(), s.width), position}, s};
      }
      // A spacer produces no box, yet its length still advances the position below. A child 50
      // wide at 0 with spacing 8 puts the next at 58.
      if (!isSpacer(*plan.kids[i])) box.children.push_back(placeWhole(*plan.kids[i], style, at, plan.proposals[i]));
      position += mainOf(s, horizontal) + plan.spacing;
    }
  }

  // Each edge of `rect` that lies on the safe area's edge moves out to the
  // container's.
  Rect reachOut(const Rect& rect) const {
    // Edges come from sums and halvings, so they are compared with a tolerance. With a safe area
    // from 50 to 800 in a container from 0 to 800, a view starting at 50 grows up to 0, and one
    // starting at 60 stays.
    auto on = [](double a, double b) { return std::abs(a - b) < 1e-6; };
    double minX = on(rect.minX(), safe_.minX()) ? container_.minX() : rect.minX();
    double minY = on(rect.minY(), safe_.minY()) ? container_.minY() : rect.minY();
    double maxX = on(rect.maxX(), safe_.maxX()) ? container_.maxX() : rect.maxX();
    double maxY = on(rect.maxY(), safe_.maxY()) ? container_.maxY() : rect.maxY();
    return Rect{{minX, minY}, {maxX - minX, maxY - minY}};
  }

  Rect container_;
  Rect safe_;
  std::map<Key, Size> cache_;
};

}  // namespace

TextLayout layoutText(const std::string& text, const Inherited& style, Proposal proposal) {
  const ui::TextMeasurer& measurer = ui::textMeasurer();
  TextLayout result;
  result.lineHeight = measurer.lineHeight(style.font);
  // Without a proposed width only newlines break the text.
  double maxWidth = proposal.width.value_or(inf);

  Wrapper wrapper(style, maxWidth);
  std::vector<std::string> lines;
  for (const std::string& paragraph : splitParagraphs(text)) {
    for (std::string& line : wrapper.wrap(paragraph)) lines.push_back(std::move(line));
  }

  std::size_t capacity = lineCapacity(style, result.lineHeight, proposal);
  if (lines.size() > capacity) {
    std::string rest;
    for (std::size_t i = capacity - 1; i < lines.size(); ++i) rest += (rest.empty() ? "" : " ") + lines[i];
    lines.resize(capacity);
    lines.back() = ui::truncatedTail(rest, style.font, maxWidth, style.tracking);
  }

  double widest = 0;
  for (std::string& line : lines) {
    // Empty text has no width, whatever the measurer reports, but keeps the height of one line.
    double width = text.empty() ? 0 : wrapper.width(line);
    widest = std::max(widest, width);
    result.lines.push_back(TextLine{std::move(line), width});
  }
  double count = static_cast<double>(result.lines.size());
  // There is always at least one line, so the spacing term cannot turn negative. Three lines of 16
  // with spacing 4 come to 56.
  result.size = Size{widest, count * result.lineHeight + (count - 1) * style.lineSpacing};
  return result;
}

void Box::walk(const std::function<void(const Box&)>& visit) const {
  visit(*this);
  for (const Box& child : children) child.walk(visit);
  // Decorations follow the children, even backgrounds, so the visiting order is not one of back to
  // front.
  for (const Decoration& decoration : decorations) {
    for (const Box& b : decoration.box) b.walk(visit);
  }
}

const Box* Box::find(const std::string& id) const {
  const Box* found = nullptr;
  walk([&](const Box& b) {
    // The walk cannot stop early, so the test on found keeps the first match. The pointer leads
    // into this tree and lasts only as long as it does; it is null when no node has the id.
    if (!found && b.node && b.node->id == id) found = &b;
  });
  return found;
}

// The boxes point back to the nodes, so the tree under root must outlive the result.
Box layout(const ui::HostNode& root, ui::Size size, ui::EdgeInsets safeArea) {
  Rect container{{0, 0}, size};
  Rect safe{{safeArea.leading, safeArea.top},
            {nonNegative(size.width - safeArea.leading - safeArea.trailing),
             nonNegative(size.height - safeArea.top - safeArea.bottom)}};
  Engine engine(container, safe);
  Inherited inherited;
  Proposal offered = Proposal::of(safe.size);
  Size chosen = engine.measureWhole(root, inherited, offered);
  // The root keeps its chosen size, centred in the safe area. In 400 by 300 with a top inset of
  // 28, a root of 200 by 100 lands at x 100 and y 114.
  return engine.placeWhole(root, inherited, aligned(safe, chosen, ui::Alignment::center), offered);
}

ui::Size sizeThatFits(const ui::HostNode& node, Proposal proposal, const Inherited& inherited) {
  // The empty rectangles do no harm here, because measuring never reads them.
  Engine engine;
  return engine.measureWhole(node, inherited, proposal);
}

}  // namespace vesk::render
