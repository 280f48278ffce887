/*
 * Lays out real views and compares the resulting boxes with sizes worked out by hand. A view goes
 * into a ui::Host, layout() turns the host's nodes into a tree of Boxes, and node ids link the
 * two, so the helpers find a component or text in the host and then its box under the root. Boxes
 * are a snapshot: a change in the host shows only after another layout(). References and pointers
 * to boxes point into that tree, so the root must outlive them.
 */
#include "platform/render/layout.hpp"

#include <gtest/gtest.h>

#include "interface/about_view.hpp"
#include "interface/kit.hpp"
#include "interface/kit_rows.hpp"
#include "interface/kit_window.hpp"
#include "interface/menu_header_view.hpp"
#include "interface/pill_button_style.hpp"
#include "interface/settings_view.hpp"
#include "platform/ui/hosting_view.hpp"
#include "platform/ui/text_measure.hpp"
#include "testing/fixed_text_measurer.hpp"

namespace vesk::render {
namespace {

using Kind = PillButtonStyle::Kind;
using PillSize = PillButtonStyle::Size;

// Every character 0.5 of the font size wide, lines 1.2 times the size high: a
// 13-point character is 6.5 wide, a 13-point line 15.6 high.
class LayoutTest : public ::testing::Test {
 protected:
  // A fixture member, so it is in place before a test body builds its first host and goes away
  // after the last.
  ui::ScopedTextMeasurer measurer{std::make_shared<ui::FixedTextMeasurer>(0.5)};
};

// Fixes only the width; the height still comes from the content.
ui::View framedWidth(const ui::View& view, double width) {
  ui::mod::Frame frame;
  frame.width = width;
  return view.frame(frame);
}

// The ids keep the order findAll gives. Tests that index the list rely on that order being top to
// bottom.
std::vector<std::string> componentIds(const ui::Host& host, const std::string& name) {
  std::vector<std::string> ids;
  for (const ui::NodeRef& ref : host.findAll([&](const ui::HostNode& n) { return n.component() == name; })) {
    ids.push_back(ref.id());
  }
  return ids;
}

const Box& boxOf(const Box& root, const std::string& id) {
  const Box* found = root.find(id);
  // A missing box ends the test with the id in the message instead of a null pointer being
  // followed.
  if (!found) throw std::logic_error("not laid out: " + id);
  return *found;
}

// Looks for the full string the view was given, so it also finds a text that the layout has cut
// short or wrapped.
const Box& boxOfText(const ui::Host& host, const Box& root, const std::string& shown) {
  return boxOf(root, host.text(shown).id());
}

// A rectangle measured from the root's top-left corner.
ui::Rect inRoot(const Box& root, const ui::Rect& r) {
  return ui::Rect{{r.minX() - root.frame().minX(), r.minY() - root.frame().minY()}, r.size};
}

// The tolerance absorbs rounding: heights such as 15.6 have no exact binary form, and sums of them
// drift slightly. The checks are not fatal, so a wrong rectangle reports all its wrong sides at
// once.
void expectRect(const ui::Rect& actual, double x, double y, double width, double height) {
  EXPECT_NEAR(actual.minX(), x, 1e-9);
  EXPECT_NEAR(actual.minY(), y, 1e-9);
  EXPECT_NEAR(actual.width(), width, 1e-9);
  EXPECT_NEAR(actual.height(), height, 1e-9);
}

TEST_F(LayoutTest, AWidePillFillsItsWidthAndAnyOtherIsItsLabelAndPadding) {
  ui::Host host(framedWidth(ui::vstack({pillButton("Open", Kind::outline, PillSize::small, {}, true),
                                        pillButton("Open", Kind::outline, PillSize::small, {}),
                                        pillButton("Open", Kind::primary, PillSize::large, {})},
                                       ui::Alignment::leading, 8),
                            300));
  Box root = layout(host.root(), {300, 400});
  std::vector<std::string> pills = componentIds(host, "Pill");
  ASSERT_EQ(pills.size(), 3u);
  // The tops follow from the heights above and the stack's spacing of 8: 0, then 28 + 8 = 36, then
  // 36 + 28 + 8 = 72.
  expectRect(inRoot(root, boxOf(root, pills[0]).frame()), 0, 0, 300, 28);
  // Four 13-point characters and 12 on each side; a large pill has 14-point type and 16.
  expectRect(inRoot(root, boxOf(root, pills[1]).frame()), 0, 36, 4 * 6.5 + 24, 28);
  // The large pill is 28 + 32 = 60 wide; its 14-point characters are 7 wide each.
  expectRect(inRoot(root, boxOf(root, pills[2]).frame()), 0, 72, 4 * 7 + 32, 40);
}

TEST_F(LayoutTest, APillLabelTooLongForItsSpaceStaysOnOneLine) {
  // The label needs 16 * 6.5 = 104 points, but 80 less 12 of padding on each side leaves 56.
  ui::Host host(framedWidth(pillButton("Acknowledgements", Kind::ghost, PillSize::small, {}), 80));
  Box root = layout(host.root(), {80, 100});
  const Box& label = boxOfText(host, root, "Acknowledgements");
  ASSERT_EQ(label.text.lines.size(), 1u);
  // The ellipsis takes three bytes in UTF-8, so the last three bytes are compared, not the last
  // character.
  EXPECT_EQ(label.text.lines[0].text.substr(label.text.lines[0].text.size() - 3), "\u2026");
  // Cutting the label must not change the pill's height.
  EXPECT_EQ(boxOf(root, componentIds(host, "Pill")[0]).frame().height(), 28);
}

TEST_F(LayoutTest, ARowGrowsWhenItsDetailWrapsAndTheDotStaysByTheFirstLine) {
  auto row = [](const std::string& detail) {
    return KitRow("Title", detail, Kit::ok(), pillButton("Check now", Kind::outline, PillSize::small, {}));
  };
  // The one-line row gives the base height to which the wrapped row below is compared.
  ui::Host shortHost(row("Fits."));
  Box shortRoot = layout(shortHost.root(), {320, 400});
  // 12 + the 15-point title (18) + 2 + one 13-point line (15.6) + 12.
  EXPECT_NEAR(shortRoot.frame().height(), 59.6, 1e-9);

  // 38 characters need 247 points. The button takes 82.5 of the row's 320, so even without padding
  // the detail cannot stay on one line.
  std::string detail = "It looks for updates every four hours.";
  ui::Host host(row(detail));
  Box root = layout(host.root(), {320, 400});
  const Box& text = boxOfText(host, root, detail);
  ASSERT_EQ(text.text.lines.size(), 2u);
  // One more line and the footnote's 2.4 of line spacing.
  EXPECT_NEAR(root.frame().height(), 59.6 + 15.6 + 2.4, 1e-9);
  const Box& dot = boxOf(root, componentIds(host, "StatusDot")[0]);
  // The dot is placed from the top of the text, not from its middle; centred on the two lines it
  // would sit lower.
  EXPECT_NEAR(dot.elementFrame().minY(), text.frame().minY() + 5.5, 1e-9);
  // A gap of 6 separates the dot from the text, also when the text wraps.
  EXPECT_NEAR(dot.elementFrame().maxX() + 6, text.frame().minX(), 1e-9);
}

TEST_F(LayoutTest, ARowKeepsItsControlWholeAndEightPointsOfSpacerBeforeIt) {
  std::string title = "A title far too long to share its row with the control beside it";
  ui::Host host(KitRow(title, std::nullopt, std::nullopt, pillButton("Check now", Kind::outline, PillSize::small, {})));
  Box root = layout(host.root(), {320, 400});
  const Box& pill = boxOf(root, componentIds(host, "Pill")[0]);
  const Box& text = boxOfText(host, root, title);
  // The pill keeps its full 82.5 points, so its left edge is at 304 - 82.5 = 221.5. With the 32
  // points of spacing checked below, the title has to end by 189.5.
  EXPECT_NEAR(pill.frame().width(), 9 * 6.5 + 24, 1e-9);
  EXPECT_NEAR(pill.frame().maxX(), 320 - 16, 1e-9);
  // The title gives way by wrapping; it neither squeezes the control nor pushes it out of the row.
  EXPECT_GT(text.text.lines.size(), 1u);
  // The stack's 12 on both sides of the spacer's 8.
  EXPECT_GE(pill.frame().minX() - text.frame().maxX(), 12 + 8 + 12 - 1e-9);
  // A row without detail centres its title against the control.
  EXPECT_NEAR(text.frame().midY(), pill.frame().midY(), 1e-9);
}

TEST_F(LayoutTest, ADividerIsInsetSixteenAndRowsTouchIt) {
  ui::Host host(
      framedWidth(KitGroup{std::nullopt, {KitRow("One", "first"), KitDivider{}, KitRow("Two", "second")}}, 400));
  Box root = layout(host.root(), {400, 400});
  std::vector<std::string> rows = componentIds(host, "KitRow");
  std::string divider = componentIds(host, "KitDivider")[0];
  ASSERT_EQ(rows.size(), 2u);
  const Box& line = boxOf(root, divider);
  // One row with a single detail line: 59.6.
  double rowHeight = 12 + 18 + 2 + 15.6 + 12;
  // The line is inset on the leading side only: it starts at 16 and runs 384 points to the right
  // edge at 400.
  expectRect(inRoot(root, line.elementFrame()), 16, rowHeight, 400 - 16, 1);
  EXPECT_NEAR(boxOf(root, rows[0]).frame().maxY(), line.frame().minY(), 1e-9);
  EXPECT_NEAR(boxOf(root, rows[1]).frame().minY(), line.frame().maxY(), 1e-9);
  // 2 * 59.6 + 1 = 120.2, so the group adds no spacing of its own around the divider.
  EXPECT_NEAR(root.frame().height(), 2 * rowHeight + 1, 1e-9);
}

TEST_F(LayoutTest, TheFocusRingSitsOnePointClearOfThePillWithoutMovingIt) {
  ui::Host host(pillButton("Open", Kind::outline, PillSize::small, {}));
  Box unfocused = layout(host.root(), {200, 100});
  // Copied by value, to be compared with the frame from the second layout.
  ui::Rect rest = boxOf(unfocused, componentIds(host, "Pill")[0]).frame();

  // Focus is state of the host, so the ring appears only in a box tree laid out after this call.
  host.focus(host.button("Open").id());
  Box focused = layout(host.root(), {200, 100});
  const Box& pill = boxOf(focused, componentIds(host, "Pill")[0]);
  // Compared exactly, without a tolerance: the ring is a decoration and must have no influence on
  // the pill's own frame.
  EXPECT_EQ(pill.frame(), rest);
  const Box::Decoration* ring = nullptr;
  for (const Box::Decoration& d : pill.decorations) {
    // A pill can carry other decorations too, so only overlays count; if there are several, the
    // last one is taken.
    if (d.overlay) ring = &d;
  }
  ASSERT_NE(ring, nullptr);
  // The ring is measured against the rectangle at the modifier it is attached to, which need not
  // be the pill's whole frame.
  ui::Rect capsule = pill.layers[ring->modifier];
  const Box& stroke = ring->box.front();
  auto* shape = stroke.node->as<ui::node::Shape>();
  // The stroke must lie inside its shape, or the arithmetic below would not give the ring's inner
  // edge.
  ASSERT_TRUE(shape && shape->stroke && shape->stroke->inside);
  // 3 points out on each side moves the corner by 3 and adds 6 to both width and height.
  expectRect(stroke.elementFrame(), capsule.minX() - 3, capsule.minY() - 3, capsule.width() + 6, capsule.height() + 6);
  // The 2-point line lies inside that outline: its inner edge is 1 point out.
  EXPECT_DOUBLE_EQ(3 - shape->stroke->style.lineWidth, 1);
}

TEST_F(LayoutTest, TheMenuItemIs320WideAndALongStatusIsCutOnOneLine) {
  auto state = std::make_shared<AppState>();
  state->busy =
      std::optional<std::string>("Connecting this Mac to the server, then installing the worker and starting it\u2026");
  // 54 is the item's height. The 30-point tile centred in it leaves (54 - 30) / 2 = 12 above, the
  // y checked at the end.
  auto item = menuItem(MenuHeaderView{state}, 54);
  // The cast gives null if the item holds another kind of view, so the assertion has to come
  // before host() is used.
  auto* hosting = dynamic_cast<ui::HostingView*>(item->view().get());
  ASSERT_NE(hosting, nullptr);
  ui::Host& host = hosting->host();
  Box root = layout(host.root(), hosting->frame().size);
  EXPECT_EQ(root.frame().width(), 320);

  const Box* status = nullptr;
  root.walk([&](const Box& b) {
    // The status is found by its 13-point font, not by its string; if several texts match, the
    // last one walked wins.
    if (b.node->as<ui::node::Text>() && b.style.font.size == 13) status = &b;
  });
  ASSERT_NE(status, nullptr);
  ASSERT_EQ(status->text.lines.size(), 1u);
  // The text may reach at most 306, which keeps 14 points free at the trailing edge.
  EXPECT_LE(status->frame().maxX(), 320 - 14 + 1e-9);
  const std::string& shown = status->text.lines[0].text;
  EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");
  // The tile stays at the leading padding, centred in the item's height.
  expectRect(boxOf(root, componentIds(host, "BrandMark")[0]).frame(), 14, 12, 30, 30);
}

// The window's content runs under its title bar, but the views keep clear of
// it: only the background reaches up there.
TEST_F(LayoutTest, TheSettingsWindowLaysOutBelowTheTitleBarAndScrollsItsContent) {
  auto state = std::make_shared<AppState>();
  // Set before the window is built, so the view is first built in its connected state.
  state->phase = Phase(Connected{"ada-mac", std::nullopt});
  auto window = kitWindow("Settings", {480, 620}, SettingsView{state});
  auto* hosting = dynamic_cast<ui::HostingView*>(window->contentView().get());
  ASSERT_NE(hosting, nullptr);
  const ui::Host& host = hosting->host();
  // The top inset of 28 stands for the title bar: the views get 620 - 28 = 592 points of height,
  // starting at y 28.
  Box root = layout(host.root(), window->contentRect().size, ui::EdgeInsets{28, 0, 0, 0});
  expectRect(root.frame(), 0, 28, 480, 620 - 28);
  ASSERT_EQ(root.decorations.size(), 1u);
  // The background ignores the inset and covers the full 480 by 620. The tile further down does
  // not: its top is 28 + 30 + 1.8 = 59.8.
  expectRect(root.decorations[0].box[0].frame(), 0, 0, 480, 620);

  // The tile is centred against the title (24) and version (15.6) lines beside it.
  expectRect(boxOf(root, componentIds(host, "BrandMark")[0]).frame(), 24, 28 + 30 + (24 + 15.6 - 36) / 2, 36, 36);
  for (const std::string& group : componentIds(host, "KitGroup")) {
    // Cards have 24 free on both sides, so they are 480 - 48 = 432 wide.
    ui::Rect card = boxOf(root, group).frame();
    EXPECT_NEAR(card.minX(), 24, 1e-9);
    EXPECT_NEAR(card.width(), 480 - 48, 1e-9);
  }
  const Box* scroll = nullptr;
  root.walk([&](const Box& b) {
    if (b.node->as<ui::node::Scroll>()) scroll = &b;
  });
  ASSERT_NE(scroll, nullptr);
  // The scroll view fills the space below the title bar and no more; the taller content shows up
  // only in contentHeight.
  EXPECT_NEAR(scroll->frame().height(), 620 - 28, 1e-9);
  EXPECT_GT(scroll->contentHeight, scroll->frame().height());
}

TEST_F(LayoutTest, StacksServeTheLeastFlexibleChildFirstAndSpacersTakeTheRest) {
  // Two texts that cannot both have their width: the short one keeps its own.
  ui::Host host(ui::hstack({ui::verbatim("twenty characters!!!"), ui::verbatim("four")}, ui::Alignment::top, 8));
  // The texts want 130 and 26 points, but after the spacing only 92 are left. Serving the short
  // one first gives it its 26 and leaves 66, in which the long one wraps.
  Box root = layout(host.root(), {100, 200});
  const Box& longText = boxOfText(host, root, "twenty characters!!!");
  const Box& shortText = boxOfText(host, root, "four");
  EXPECT_NEAR(shortText.frame().width(), 4 * 6.5, 1e-9);
  EXPECT_LE(longText.frame().width(), 100 - 8 - 4 * 6.5 + 1e-9);
  EXPECT_GT(longText.text.lines.size(), 1u);
  // The short text starts one spacing after the long one ends, so no unused width is left between
  // them.
  EXPECT_NEAR(shortText.frame().minX(), longText.frame().maxX() + 8, 1e-9);

  ui::Host spaced(ui::hstack({ui::verbatim("ab"), ui::spacer(), ui::verbatim("cd")}, ui::Alignment::center, 0));
  // Each text is 13 wide and the spacing is 0, so the spacer takes 200 - 26 = 174 and pushes the
  // texts to opposite edges.
  Box row = layout(spaced.root(), {200, 50});
  EXPECT_NEAR(boxOfText(spaced, row, "ab").frame().minX(), 0, 1e-9);
  EXPECT_NEAR(boxOfText(spaced, row, "cd").frame().maxX(), 200, 1e-9);
}

TEST_F(LayoutTest, FramesFixedSizesAndPaddingChooseTheirSizes) {
  // The two helpers set one limit each, so a case shows the effect of that limit alone.
  auto minWidth = [](double w) {
    ui::mod::Frame f;
    f.minWidth = w;
    return f;
  };
  auto maxWidth = [](double w) {
    ui::mod::Frame f;
    f.maxWidth = w;
    return f;
  };
  ui::View word = ui::verbatim("word");  // 26 by 15.6
  // Reads as empty and drops writes, which is enough because the cases only measure the field.
  ui::Binding<std::string> field{[] { return std::string(); }, [](std::string) {}};
  // One view, the space offered and the size it should choose. An empty proposal in a direction
  // means no offer, and the view answers with its ideal size.
  struct Case {
    const char* name;
    ui::View view;
    Proposal proposal;
    ui::Size expected;
  };
  // Some numbers: "word" narrowed to 13 fits two characters a line, so two lines or 31.2 high. In
  // 40 points six characters fit, so "two words" breaks at the space and is as wide as "words",
  // 32.5. Padding of 2 and 4 at the sides turns 26 into 32. A padding of -3 offers the rectangle
  // 46 by 26, and the padded view still reports 40 by 20.
  const Case cases[] = {
      {"an unlimited maximum fills the proposal", word.frame(maxWidth(ui::infinity)), {300, 100}, {300, 15.6}},
      {"an unlimited maximum keeps the ideal width", word.frame(maxWidth(ui::infinity)), {{}, {}}, {26, 15.6}},
      {"a minimum widens a short view", word.frame(minWidth(100)), {300, 100}, {100, 15.6}},
      {"a maximum below the view narrows it", word.frame(maxWidth(13)), {300, 100}, {13, 31.2}},
      {"a fixed frame ignores the proposal", word.frame(50, 20), {10, 10}, {50, 20}},
      {"padding adds to the content", word.padding(ui::EdgeInsets{1, 2, 3, 4}), {300, 100}, {32, 19.6}},
      {"negative padding offers the content more than the view takes",
       ui::rectangle().fill(Kit::ring()).padding(-3),
       {40, 20},
       {40, 20}},
      {"a fixed size takes the ideal width beyond the proposal",
       ui::verbatim("two words").fixedSize(),
       {20, 10},
       {9 * 6.5, 15.6}},
      {"an unfixed text wraps into the proposal", ui::verbatim("two words"), {40, 100}, {5 * 6.5, 2 * 15.6}},
      {"shapes take what they are offered", ui::circle().fill(Kit::ok()), {7, 9}, {7, 9}},
      {"a line limit cuts the height", ui::verbatim("one two three").lineLimit(1), {40, 100}, {6 * 6.5, 15.6}},
      {"a text field takes the width and its bezel adds 3 above and below",
       ui::textField("Server", field),
       {200, 100},
       {200, 15.6 + 6}},
      {"a plain text field is one line high",
       ui::textField("Server", field).textFieldStyle(ui::TextFieldStyle::plain),
       {200, 100},
       {200, 15.6}},
  };
  for (const Case& c : cases) {
    ui::Host host(c.view);
    // Only the size is asked for; no boxes are placed.
    ui::Size size = sizeThatFits(host.root(), c.proposal);
    // The case name goes with the failure, since all cases share these two lines.
    EXPECT_NEAR(size.width, c.expected.width, 1e-9) << c.name;
    EXPECT_NEAR(size.height, c.expected.height, 1e-9) << c.name;
  }
}

TEST_F(LayoutTest, AScrollViewKeepsItsViewportAndMeasuresTallerContent) {
  std::vector<ui::View> blocks;
  for (int i = 0; i < 10; ++i) blocks.push_back(ui::rectangle().fill(Kit::card()).frame(100, 100));
  // Ten blocks have nine gaps between them, so the content is 1000 + 90 = 1090 high.
  ui::Host host(ui::scrollView(ui::vstack(blocks, ui::Alignment::center, 10)));
  Box root = layout(host.root(), {200, 300});
  // The view takes the 300 it is offered and does not grow with its content.
  expectRect(root.frame(), 0, 0, 200, 300);
  // The full height is kept apart from the frame. Across, the 100-point column sits at (200 - 100)
  // / 2 = 50.
  EXPECT_NEAR(root.contentHeight, 10 * 100 + 9 * 10, 1e-9);
  // The content starts at the top and is centred across.
  expectRect(root.children.front().frame(), 50, 0, 100, 1090);
}

}  // namespace
}  // namespace vesk::render
