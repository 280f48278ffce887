#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/host.hpp"

// The layout pass over an evaluated view tree, in the manner of the toolkit's own
// views: a parent proposes a size, each child chooses its own, and the parent
// places it. Text is measured through the current ui::TextMeasurer, so the pass
// knows nothing of any font engine; a renderer installs its own measurer first.
namespace vesk::render {

// A size offered to a view. An absent dimension asks for the view's ideal size;
// infinity offers as much as the view wants.
struct Proposal {
  std::optional<double> width;
  std::optional<double> height;

  static Proposal of(ui::Size size) { return Proposal{size.width, size.height}; }
  bool operator==(const Proposal&) const = default;
};

// What a view inherits from the modifiers around it and passes on to what it
// holds: the text settings and the foreground colour.
struct Inherited {
  ui::Font font = ui::Font::system(13);
  double lineSpacing = 0;
  double tracking = 0;
  std::optional<ui::Color> foreground;  // none: the platform's label colour
  std::optional<int> lineLimit;
  ui::TruncationMode truncation = ui::TruncationMode::tail;
  ui::TextAlignment multilineAlignment = ui::TextAlignment::leading;
  ui::TextFieldStyle textFieldStyle = ui::TextFieldStyle::automatic;
};

// The bezel a text field of the automatic style adds around its line: 3 points
// above and below, 4 before and after.
inline constexpr double textFieldBezel = 3;
inline constexpr double textFieldInset = 4;

// One line of a laid-out text, as it shows (a cut line ends in "…").
struct TextLine {
  std::string text;
  double width = 0;
};

struct TextLayout {
  std::vector<TextLine> lines;
  double lineHeight = 0;  // of one line, without the extra line spacing
  ui::Size size;
};

// Breaks a text into lines for a proposal: at spaces (inside a word only when the
// word alone is too wide), then at most the line limit and as many lines as the
// offered height holds, the last kept line cut at its end.
TextLayout layoutText(const std::string& text, const Inherited& style, Proposal proposal);

// A view of the tree where the pass put it. Coordinates are points from the
// top-left corner of the container, y growing downwards.
struct Box {
  const ui::HostNode* node = nullptr;  // borrowed: keep the host alive
  // layers[0] is the element's own rectangle; layers[i] is the view with its
  // first i modifiers applied; the last one is where its parent placed it.
  std::vector<ui::Rect> layers;
  Inherited style;  // what the element sees

  struct Decoration {
    std::size_t modifier = 0;  // the index of its Background or Overlay modifier
    bool overlay = false;
    std::vector<Box> box;  // exactly one
  };
  // The laid-out parts: a stack's children (empty views left out), a control's
  // or an observed view's body, a scroll view's content.
  std::vector<Box> children;
  std::vector<Decoration> decorations;

  // A text's lines.
  TextLayout text;
  // A scroll view: the content's full height and how far it is scrolled.
  double contentHeight = 0;
  double scrollOffset = 0;

  ui::Rect frame() const { return layers.back(); }
  ui::Rect elementFrame() const { return layers.front(); }
  // Every box of this subtree, this one first, decorations after the parts.
  void walk(const std::function<void(const Box&)>& visit) const;
  // The first box of this subtree for `node`'s id; none when it is not laid out.
  const Box* find(const std::string& id) const;
};

// Lays out `root` in a container of `size` (a window's content, a menu item's
// view) less its safe-area insets (the strip under a window's title bar): the
// root is offered the safe area, chooses its size and is centred in it. A view
// that ignores the safe area reaches out to the container's edges wherever it
// touches the safe area's.
Box layout(const ui::HostNode& root, ui::Size size, ui::EdgeInsets safeArea = {});

// The size `node` chooses for a proposal.
ui::Size sizeThatFits(const ui::HostNode& node, Proposal proposal, const Inherited& inherited = {});

// The spacing a stack puts between its children when it is not told.
inline constexpr double defaultSpacing = 8;

}  // namespace vesk::render
